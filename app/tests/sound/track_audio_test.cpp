/*
 * Checks how a clip path stored in a project becomes a file path, and how that path then picks
 * decoded audio out of a cache; the cache is filled by hand, so no clip is read from disk.
 */
#include "audio/track_audio.h"

#include <gtest/gtest.h>

namespace {

audio::DecodedAudioHandle clip(float value) {
    return std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples({value, value}));
}

TEST(ResolveClipPath, RelativeToTheProjectFolder) {
    struct Case {
        std::string clip;
        std::optional<std::filesystem::path> project;
        std::string resolved;
    } cases[] = {
        {"clips/a.wav", std::filesystem::path("/songs/x.tessaryn"), "/songs/clips/a.wav"},
        {"../b.wav", std::filesystem::path("/songs/x.tessaryn"), "/songs/../b.wav"},
        {"/abs/c.wav", std::filesystem::path("/songs/x.tessaryn"), "/abs/c.wav"},
        {"clips/a.wav", std::nullopt, "clips/a.wav"},                         // never saved
        {"clips/a.wav", std::filesystem::path("x.tessaryn"), "clips/a.wav"},  // no parent folder
    };
    // Compared as text, so a parent step has to stay as written: ../b.wav gives /songs/../b.wav,
    // not /b.wav.
    for (const auto& c : cases) EXPECT_EQ(audio::resolve_clip_path(c.clip, c.project).string(), c.resolved) << c.clip;
}

TEST(CollectTrackAudio, CachedClipsByTrackIndex) {
    // The default project already holds a track at index 0, so the three added here sit at 1, 2
    // and 3.
    Project p = Project::new_default();
    p.tracks.push_back(TrackData::new_named("A", "a.wav"));
    p.tracks.push_back(TrackData::new_named("Missing", "gone.wav"));
    p.tracks.push_back(TrackData::new_named("B", "/abs/b.wav"));
    const auto a = clip(0.1f), b = clip(0.2f), stray = clip(0.3f);
    // The bare a.wav key is a decoy while the project has a folder: track 1 must then get the
    // /songs/a.wav clip.
    audio::DecodedAudioCache cache{{"/songs/a.wav", a}, {"/abs/b.wav", b}, {"a.wav", stray}};
    const auto map = audio::collect_track_audio(p, std::filesystem::path("/songs/x.tessaryn"), cache);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(1), a);  // the same shared clip, not a copy
    EXPECT_EQ(map.at(3), b);
    // Unsaved project: looked up by the path as stored.
    const auto unsaved = audio::collect_track_audio(p, std::nullopt, cache);
    ASSERT_EQ(unsaved.size(), 2u);
    EXPECT_EQ(unsaved.at(1), stray);
    EXPECT_TRUE(audio::collect_track_audio(p, std::nullopt, {}).empty());
}

}  // namespace
