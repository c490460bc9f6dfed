/*
 * Matches audio tracks to cached clips through one path rule, so lookups depend on the cache
 * having been filled under the same text.
 */
#include "player/track_audio.h"

std::filesystem::path resolve_audio_path(const std::string& audio,
                                         const std::optional<std::filesystem::path>& project_path) {
    const std::filesystem::path stored(audio);
    // With project /songs/a.prj, "x.wav" becomes /songs/x.wav; a bare a.prj has no parent, so the
    // path stays relative.
    if (project_path && project_path->has_parent_path() && !stored.is_absolute())
        return project_path->parent_path() / stored;
    return stored;
}

DecodedAudioMap collect_track_audio(const Project& project, const std::optional<std::filesystem::path>& project_path,
                                    const DecodedAudioCache& cache) {
    DecodedAudioMap map;
    if (cache.empty()) return map;
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        const TrackData& t = project.tracks[i];
        if (!t.audio) continue;
        auto found = cache.find(resolve_audio_path(*t.audio, project_path).string());
        // Keyed by project track index, which `prepare_render` looks up.
        if (found != cache.end()) map[i] = found->second;
    }
    return map;
}
