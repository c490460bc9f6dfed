// The song view's rules (length, ruler labels, zoom, follow, scroll, seeks)
// as pure functions and through a headless window; the waveform's block
// ranges against a plain scan; the rows' detail line, beat lines, NaN knobs
// and the gestures whose track was replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <tuple>

#include "app_for_tests.h"
#include "shell/app.h"
#include "tracks/clip.h"
#include "tracks/song_view.h"
#include "tracks/track_controls.h"
#include "tracks/track_rows.h"
#include "tracks_harness.h"

namespace {

using tracks_test::project_of;
using tracks_test::SongViewHarness;

NoteData note_at(double tick, double len) { return NoteData::from_lyric("la", tick, len, 60.0); }

audio::DecodedAudioHandle clip_of_seconds(double seconds, float level = 0.5f) {
    const size_t frames = static_cast<size_t>(seconds * 48000.0);
    return std::make_shared<const audio::DecodedAudio>(
        audio::DecodedAudio::from_samples(std::vector<float>(frames * 2, level)));
}

TEST(SongLength, ThirtySecondsAtLeastAndFourPercentMore) {
    const TempoMap tempo;  // 120 bpm: 960 ticks a second
    const DecodedAudioCache none;
    Project empty;
    EXPECT_DOUBLE_EQ(tracks::song_length_seconds(empty, tempo, none, std::nullopt), 31.2);

    // A vocal track to 10 s and an audio track to 20 s: both before 30 s.
    Project early = project_of({false, true});
    early.tracks[0].notes = {note_at(0, 480), note_at(960 * 9, 960)};
    early.tracks[1].audio = "/songs/a.wav";
    early.tracks[1].span.at = 960 * 5;
    DecodedAudioCache cache;
    cache[tracks::audio_cache_key("/songs/a.wav", std::nullopt)] = clip_of_seconds(15);
    EXPECT_DOUBLE_EQ(tracks::song_length_seconds(early, tempo, cache, std::nullopt), 31.2);

    // A note ending at 60 s; then the clip ending there instead (5 s + 55 s).
    Project late = early;
    late.tracks[0].notes.push_back(note_at(960 * 59, 960));
    EXPECT_NEAR(tracks::song_length_seconds(late, tempo, cache, std::nullopt), 62.4, 1e-9);
    cache[tracks::audio_cache_key("/songs/a.wav", std::nullopt)] = clip_of_seconds(55);
    EXPECT_NEAR(tracks::song_length_seconds(early, tempo, cache, std::nullopt), 62.4, 1e-9);
    // A clip missing from the cache adds nothing.
    EXPECT_DOUBLE_EQ(tracks::song_length_seconds(early, tempo, none, std::nullopt), 31.2);
    // A relative path is found beside the project file.
    Project relative = early;
    relative.tracks[1].audio = "a.wav";
    EXPECT_NEAR(tracks::song_length_seconds(relative, tempo, cache, std::string("/songs/song.tsr")), 62.4, 1e-9);
    EXPECT_DOUBLE_EQ(tracks::song_length_seconds(relative, tempo, cache, std::nullopt), 31.2);
}

TEST(Ruler, LabelStepAndBars) {
    const std::vector<std::pair<double, double>> steps = {{20, 2}, {17, 2},   {16, 4}, {80, 1},
                                                          {34, 1}, {33.9, 2}, {1, 64}};
    for (const auto& [px, k] : steps) EXPECT_EQ(tracks::ruler_label_step(px), k) << px;
    const tracks::RulerBars bars = tracks::ruler_bars(5.3, 10.0, 16.0);  // every 4 bars
    EXPECT_EQ(bars.step, 4.0);
    EXPECT_EQ(bars.first, 4.0);
    EXPECT_EQ(bars.last, 16.0);
    // A zoom too small to measure still ends.
    EXPECT_GT(tracks::ruler_label_step(0.0), 1e8);
}

TEST(SongZoom, KeepsTheBarUnderThePointerWithinItsLimits) {
    SongView v;
    v.scroll_bars = 4.0;
    // The pointer over bar 10: 480 points right of the timeline's start at 80 points a bar.
    tracks::zoom_song_view(v, 1.5, 480.0, 800.0, 40.0);
    EXPECT_FLOAT_EQ(v.px_per_bar, 120.0f);
    EXPECT_NEAR(v.scroll_bars + 480.0 / v.px_per_bar, 10.0, 1e-9);
    EXPECT_FALSE(v.follow);
    tracks::zoom_song_view(v, 100.0, 480.0, 800.0, 40.0);
    EXPECT_FLOAT_EQ(v.px_per_bar, 400.0f);
    EXPECT_NEAR(v.scroll_bars + 480.0 / v.px_per_bar, 10.0, 1e-9);
    // Out: no further than the whole song in view (800 / 40 = 20 points a bar) ...
    tracks::zoom_song_view(v, 0.001, 480.0, 800.0, 40.0);
    EXPECT_FLOAT_EQ(v.px_per_bar, 20.0f);
    // ... and never below 80 when the song is short.
    tracks::zoom_song_view(v, 0.001, 0.0, 800.0, 4.0);
    EXPECT_FLOAT_EQ(v.px_per_bar, 80.0f);
}

TEST(SongScroll, ClampKeepsATenthOfTheViewOnTheSong) {
    EXPECT_DOUBLE_EQ(tracks::clamp_song_scroll(1000.0, 50.0, 10.0), 41.0);
    EXPECT_DOUBLE_EQ(tracks::clamp_song_scroll(-3.0, 50.0, 10.0), 0.0);
    EXPECT_DOUBLE_EQ(tracks::clamp_song_scroll(20.0, 50.0, 10.0), 20.0);
    EXPECT_DOUBLE_EQ(tracks::clamp_song_scroll(5.0, 8.0, 10.0), 0.0);  // the song fits
}

TEST(SongFollow, Cases) {
    struct Case {
        const char* what;
        bool follow, playing, setting;
        double cursor;
        double want_scroll;
        bool want_follow;
    };
    // The view shows bars 10 .. 20.
    const std::vector<Case> cases = {
        {"playing, setting on: the cursor jumps to the left edge", true, true, true, 25.0, 25.0, true},
        {"playing, setting off: the view stays", true, true, false, 25.0, 10.0, true},
        {"stopped, setting off: a moved cursor still moves it", true, false, false, 3.0, 3.0, true},
        {"scrolled away by hand: stays", false, true, true, 25.0, 10.0, false},
        {"scrolled away, stopped: stays", false, false, true, 25.0, 10.0, false},
        {"the cursor back in view re-arms", false, true, true, 12.0, 10.0, true},
        {"at the right edge counts as inside", false, true, true, 20.0, 10.0, true},
        {"never before the song's start", true, false, true, -2.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SongView v;
        v.scroll_bars = 10.0;
        v.follow = c.follow;
        tracks::follow_cursor(v, c.cursor, 10.0, c.playing, c.setting);
        EXPECT_DOUBLE_EQ(v.scroll_bars, c.want_scroll) << c.what;
        EXPECT_EQ(v.follow, c.want_follow) << c.what;
    }
}

TEST(SongSeek, TheRollScrollsToATenthOfItsWidth) {
    RollView roll;
    roll.scroll_beats = 8.0;
    roll.visible_beats = 20.0;
    roll.follow_armed = false;
    tracks::seek_roll_view(roll, 12.0);  // inside: stays
    EXPECT_EQ(roll.scroll_beats, 8.0);
    EXPECT_TRUE(roll.follow_armed);
    tracks::seek_roll_view(roll, 40.0);  // after: 2 beats before the cursor
    EXPECT_DOUBLE_EQ(roll.scroll_beats, 38.0);
    tracks::seek_roll_view(roll, 1.0);  // before: not below 0
    EXPECT_DOUBLE_EQ(roll.scroll_beats, 0.0);
}

TEST(SongScrollBar, Geometry) {
    EXPECT_FALSE(tracks::song_scroll_bar(0.0, 8.0, 10.0, 500.0, 100.0).shown);  // the song fits
    const tracks::SongScrollBar b = tracks::song_scroll_bar(18.0, 40.0, 10.0, 400.0, 100.0);
    ASSERT_TRUE(b.shown);
    EXPECT_DOUBLE_EQ(b.thumb_width, 100.0);
    EXPECT_DOUBLE_EQ(b.travel, 300.0);
    EXPECT_DOUBLE_EQ(b.max_scroll, 31.0);
    EXPECT_DOUBLE_EQ(b.thumb_left, 100.0 + 18.0 / 31.0 * 300.0);
    // A tiny view still has a thumb of 30 points.
    EXPECT_DOUBLE_EQ(tracks::song_scroll_bar(0.0, 4000.0, 1.0, 400.0, 0.0).thumb_width, 30.0);
}

TEST(SongView, RulerClickSeeksAndScrollsTheRoll) {
    SongViewHarness h;
    h.project = project_of({false});
    h.roll_edit.roll_view.follow_armed = false;
    h.frame();
    const float ruler_y = ImGui::GetStyle().WindowPadding.y + 14.0f;
    // Bar 6 at 80 points a bar and 120 bpm: 12 s, beat 24, after the roll's 16 beats.
    h.window.click(h.x0() + 480.0f, ruler_y);
    h.frame();
    h.frame();
    EXPECT_NEAR(h.cursor, 12.0, 1e-9);
    EXPECT_NEAR(h.roll_edit.roll_view.scroll_beats, 24.0 - 1.6, 1e-9);
    EXPECT_TRUE(h.roll_edit.roll_view.follow_armed);
    EXPECT_EQ(h.undo_pushes, 0);
    EXPECT_FALSE(h.edited);
    // Left of the timeline's start is the song's start, never before it.
    tracks::SongFrame song{100.0f, 0.0, 80.0, nullptr};
    const TempoMap tempo;
    song.tempo = &tempo;
    EXPECT_EQ(song.time_at(40.0), 0.0);
}

TEST(SongView, WheelZoomKeepsTheBarUnderThePointerAndShiftScrolls) {
    SongViewHarness h;
    h.project = project_of({false});
    h.frame();
    const float y = h.origin().y + 20.0f;
    h.window.move_pointer(h.x0() + 400.0f, y);
    h.frame();
    h.zoom = 2.0f;
    h.frame();
    EXPECT_FLOAT_EQ(h.view.px_per_bar, 160.0f);
    EXPECT_NEAR(h.view.scroll_bars + 400.0 / h.view.px_per_bar, 5.0, 1e-9);
    EXPECT_FALSE(h.view.follow);
    // Horizontal wheel: 160 points to the left is one bar later.
    const double before = h.view.scroll_bars;
    h.scroll = ImVec2(-160.0f, 0.0f);
    h.frame();
    EXPECT_NEAR(h.view.scroll_bars, before + 1.0, 1e-9);
    // Zooming out stops where the whole song (31.2 s, 15.6 bars) fits.
    h.zoom = 0.01f;
    h.frame();
    const double width = h.view.rows_right - h.x0();
    EXPECT_NEAR(h.view.px_per_bar, width / 15.6, 1e-3);
    EXPECT_EQ(h.view.scroll_bars, 0.0);
    // The pointer outside the song area: no zoom.
    h.window.move_pointer(h.origin().x + 100.0f, y);
    h.frame();
    h.zoom = 2.0f;
    h.frame();
    EXPECT_NEAR(h.view.px_per_bar, width / 15.6, 1e-3);
}

TEST(SongView, AClickBesideTheScrollThumbCentresIt) {
    SongViewHarness h;
    h.project = project_of({false});
    h.frame();
    const double width = h.view.rows_right - h.x0();
    const double bars = 15.6, visible = width / 80.0;
    const tracks::SongScrollBar bar = tracks::song_scroll_bar(0.0, bars, visible, width, h.x0());
    ASSERT_TRUE(bar.shown);
    const float x = std::round(h.x0() + static_cast<float>(bar.thumb_width) + 100.0f);  // whole pixels, as SDL sends
    h.window.click(x, h.bottom() - 4.0f);
    h.frame();
    h.frame();
    const double want = (x - h.x0() - bar.thumb_width / 2) / bar.travel * bar.max_scroll;
    EXPECT_NEAR(h.view.scroll_bars, std::clamp(want, 0.0, bar.max_scroll), 1e-6);
    EXPECT_GT(h.view.scroll_bars, 0.0);
    EXPECT_FALSE(h.view.follow);
    EXPECT_EQ(h.cursor, 0.0);  // the bar does not seek
}

TEST(SongView, AddTrackButtonsReportTheirChoice) {
    SongViewHarness h;
    h.project = project_of({false});
    h.frame();
    EXPECT_FALSE(h.choice);
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    h.window.click(pad.x + 20.0f, pad.y + 13.0f);
    h.frame();
    h.frame();  // the release, and with it the click, arrives in this frame
    EXPECT_EQ(h.choice, std::optional(AddTrackChoice::Vocal));
    h.frame();
    EXPECT_FALSE(h.choice);
    // "Add audio" right of it: the label and the button's 38 points of padding further.
    h.window.click(pad.x + 140.0f, pad.y + 13.0f);
    h.frame();
    h.frame();
    EXPECT_EQ(h.choice, std::optional(AddTrackChoice::Audio));
    EXPECT_EQ(h.project.tracks.size(), 1u);  // the shell adds the track, not the view
}

TEST(WaveformRanges, EveryColumnEqualsAScanOfItsPoints) {
    std::mt19937 rng(7);
    // Within -1..1: the clamp would hide a wrong range.
    std::uniform_real_distribution<float> d(-0.95f, 0.95f);
    constexpr size_t B = tracks::WaveformRanges::kBlock;
    for (size_t n : {size_t{1}, B - 1, B, B + 1, 2 * B + 1, 8 * B + 3, size_t{700}, size_t{4097}}) {
        std::vector<audio::WaveformPoint> pts(n);
        for (auto& p : pts) {
            p.min = std::min(0.0f, d(rng));
            p.max = std::max(0.0f, d(rng));
        }
        const tracks::WaveformRanges ranges(pts);
        ASSERT_EQ(ranges.size(), n);
        const size_t stride = n > 800 ? 37 : 1;
        for (size_t i0 = 0; i0 < n + 2; i0 += stride)
            for (size_t i1 : {i0, i0 + 1, i0 + 2, i0 + B - 1, i0 + B, i0 + B + 1, i0 + 3 * B, i0 + 200, i0 + 1000, n,
                              n + 5, size_t{0}})
                ASSERT_EQ(ranges.column(i0, i1), tracks::waveform_column(pts, i0, i1))
                    << "n " << n << " i0 " << i0 << " i1 " << i1;
    }
    const tracks::WaveformRanges none(std::span<const audio::WaveformPoint>{});
    EXPECT_EQ(none.column(0, 10), std::pair(0.0f, 0.0f));
}

TEST(WaveformCache, KeepsRangesPerClipAndForgetsClipsThatAreGone) {
    tracks::WaveformCache cache;
    audio::DecodedAudioHandle a = clip_of_seconds(1.0);
    const tracks::WaveformRanges* first = &cache.of(a);
    EXPECT_EQ(first, &cache.of(a));
    EXPECT_EQ(first->size(), a->waveform.size());
    a.reset();
    const audio::DecodedAudioHandle b = clip_of_seconds(2.0);
    EXPECT_EQ(cache.of(b).size(), b->waveform.size());
}

constexpr ImU32 kWaveformColour = IM_COL32(0x7c, 0x80, 0x88, 0xff);
constexpr ImU32 kClipBoxColour = IM_COL32(0x24, 0x26, 0x2a, 0xff);
constexpr ImU32 kBeatColour = IM_COL32(0x23, 0x24, 0x28, 0xff);

TEST(SongView, AClipWithoutWaveformPointsDrawsItsBoxOnly) {
    SongViewHarness h;
    h.project = project_of({false, true});
    h.project.tracks[1].audio = "/clip.wav";
    auto with_points = std::make_shared<audio::DecodedAudio>(
        audio::DecodedAudio::from_samples(std::vector<float>(48000 * 2 * 2, 0.5f)));
    auto without = std::make_shared<audio::DecodedAudio>(*with_points);
    without->waveform.clear();
    const std::string key = tracks::audio_cache_key("/clip.wav", std::nullopt);
    h.cache[key] = with_points;
    h.frame();
    EXPECT_GT(h.vertices_of(kWaveformColour), 0u);
    h.cache[key] = without;
    h.frame();
    EXPECT_EQ(h.vertices_of(kWaveformColour), 0u);
    EXPECT_GT(h.vertices_of(kClipBoxColour), 0u);
}

// Every vertex of the last frame: where it lies and its colour.
std::vector<std::tuple<float, float, ImU32>> frame_vertices() {
    std::vector<std::tuple<float, float, ImU32>> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return out;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.emplace_back(v.pos.x, v.pos.y, v.col);
    return out;
}

// The waveform columns and note bars a row keeps from frame to frame are
// what a frame that keeps nothing paints, after each change that moves them.
TEST(SongView, KeptColumnsAndNoteBarsFollowEveryChange) {
    SongViewHarness h;
    h.project = project_of({false, true});
    for (int i = 0; i < 40; ++i)
        h.project.tracks[0].notes.push_back(NoteData::from_lyric("la", i * 480.0, 480.0, 55.0 + (i * 5) % 14));
    h.project.tracks[1].audio = "/clip.wav";
    h.cache[tracks::audio_cache_key("/clip.wav", std::nullopt)] =
        std::make_shared<audio::DecodedAudio>(audio::DecodedAudio::from_samples([] {
            std::vector<float> v(48000 * 20 * 2);
            for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
            return v;
        }()));
    h.revision = 1;
    h.view.px_per_bar = 120.0f;  // more than the panel shows: it scrolls
    h.frame();
    h.frame();
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"scroll",
         [&] {
             h.view.follow = false;
             h.view.scroll_bars = 1.5;
         }},
        {"zoom", [&] { h.view.px_per_bar = 150.0f; }},
        {"tempo",
         [&] {
             h.project.tempos = {{0.0, 120.0}, {1920.0, 90.0}};
         }},
        {"clip moved", [&] { h.project.tracks[1].span.at = 960.0; }},
        {"notes edited, a new revision",
         [&] {
             h.project.tracks[0].notes[12].pitch += 7.0;
             h.project.tracks[0].notes.erase(h.project.tracks[0].notes.begin() + 14);
             ++h.revision;
         }},
        {"a note moved, a new revision",
         [&] {
             h.project.tracks[0].notes[10].tick += 240.0;
             ++h.revision;
         }},
    };
    for (const Change& c : changes) {
        h.frame();
        const auto before = frame_vertices();
        c.apply();
        h.frame();
        h.frame();
        const auto kept = frame_vertices();
        h.view.clip_columns.clear();
        h.view.overview_bars.clear();
        h.frame();
        EXPECT_NE(before, kept) << c.what;
        EXPECT_EQ(kept, frame_vertices()) << c.what;
    }
}

TEST(SongView, BeatLinesFromSixtyPointsABar) {
    SongViewHarness h;
    h.project = project_of({false});
    for (const auto& [px, beats] : std::vector<std::pair<float, bool>>{{59.0f, false}, {60.0f, true}, {80.0f, true}}) {
        h.view.px_per_bar = px;
        h.frame();
        EXPECT_EQ(h.vertices_of(kBeatColour) > 0, beats) << px;
    }
}

TEST(TrackDetail, VoiceFileLoadingOrMissing) {
    TrackData vocal;
    vocal.voice.name = "Warm male";
    TrackData audio;
    audio.audio = "/music/backing track.wav";
    const ui::Rgba grey = ui::Rgba::rgb(0x8c, 0x90, 0x97), orange = ui::Rgba::rgb(0xff, 0x6a, 0x3d);
    struct Case {
        const TrackData& track;
        bool cached, loading;
        std::string text;
        ui::Rgba colour;
    };
    const std::vector<Case> cases = {
        {vocal, false, false, "Warm male", grey},
        {audio, true, false, "audio, backing track.wav", grey},
        {audio, false, true, "audio, backing track.wav (loading)", grey},
        {audio, false, false, "audio file missing: backing track.wav", orange},
    };
    for (const Case& c : cases) {
        const tracks::TrackDetail d = tracks::track_detail(c.track, c.cached, c.loading);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.colour, c.colour) << c.text;
    }
}

TEST(SongView, AClipStillLoadingIsAskedForByItsResolvedKeyAndNotMissing) {
    SongViewHarness h;
    h.project = project_of({false, true});
    h.project.tracks[1].audio = "clips/a.wav";
    h.path = "/songs/song.tsr";
    std::vector<std::string> asked;
    h.loading = [&](const std::string& key) {
        asked.push_back(key);
        return true;
    };
    h.frame();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), tracks::audio_cache_key("clips/a.wav", h.path));
    EXPECT_EQ(asked.front(), "/songs/clips/a.wav");
    // Orange is the missing file's colour: not used for a loading one.
    EXPECT_EQ(h.vertices_of(IM_COL32(0xff, 0x6a, 0x3d, 0xff)), 0u);
    h.loading = [](const std::string&) { return false; };
    h.frame();
    EXPECT_GT(h.vertices_of(IM_COL32(0xff, 0x6a, 0x3d, 0xff)), 0u);
}

TEST(SongView, NanVolumeAndPanActAsZeroAndChangeOnlyWhenTouched) {
    SongViewHarness h;
    h.project = project_of({false});
    h.project.tracks[0].volume_db = std::numeric_limits<double>::quiet_NaN();
    h.project.tracks[0].pan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_EQ(h.undo_pushes, 0);
    EXPECT_FALSE(h.edited);
    const ImVec2 o = h.origin();
    h.window.click(o.x + 164, o.y + 18);  // focus
    h.frame();
    h.frame();
    EXPECT_EQ(h.undo_pushes, 0);
    h.window.key(SDLK_UP);
    h.frame();
    h.frame();
    EXPECT_EQ(h.project.tracks[0].volume_db, 0.5);
    EXPECT_TRUE(std::isnan(h.project.tracks[0].pan));  // untouched: stays as stored
    EXPECT_EQ(h.undo_pushes, 1);
    h.window.click(o.x + 200, o.y + 18);
    h.frame();
    h.window.key(SDLK_LEFT);
    h.frame();
    h.frame();
    EXPECT_DOUBLE_EQ(h.project.tracks[0].pan, -0.01);
    EXPECT_EQ(h.undo_pushes, 2);
}

TEST(SongView, ANameFieldWhoseTrackWasReplacedClosesWithoutWriting) {
    SongViewHarness h;
    h.project = project_of({false, false});
    h.project.tracks[0].name = "A";
    h.project.tracks[1].name = "B";
    h.frame();
    const ImVec2 o = h.origin();
    h.window.click(o.x + 60, o.y + 48 + 15);
    h.frame();
    h.frame();
    h.window.click(o.x + 60, o.y + 48 + 15);
    h.frame();
    h.window.click(o.x + 60, o.y + 48 + 15);
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_EQ(h.view.renaming, std::optional<size_t>(1));
    // An undo in the same frame restores a project in which A and B swapped places.
    Project restored = h.project;
    std::swap(restored.tracks[0], restored.tracks[1]);
    h.project = std::move(restored);
    h.frame();
    EXPECT_FALSE(h.view.renaming.has_value());
    h.window.text("X");
    h.window.key(SDLK_RETURN);
    h.frame();
    h.frame();
    EXPECT_EQ(h.project.tracks[0].name, "B");
    EXPECT_EQ(h.project.tracks[1].name, "A");
    EXPECT_EQ(h.undo_pushes, 0);
}

TEST(SongView, AClipGestureWhoseTrackWasReplacedEnds) {
    SongViewHarness h;
    h.project = project_of({false, true, true});
    h.project.tracks[1].audio = "/a.wav";
    h.project.tracks[2].audio = "/b.wav";
    h.project.tracks[2].span.at = 960;
    h.cache[tracks::audio_cache_key("/a.wav", std::nullopt)] = clip_of_seconds(4);
    h.cache[tracks::audio_cache_key("/b.wav", std::nullopt)] = clip_of_seconds(4);
    h.frame();
    const ImVec2 o = h.origin();
    const float row = o.y + 48 + 24;
    h.window.move_pointer(o.x + 268 + 40, row);
    h.frame();
    h.window.press();
    h.frame();
    for (int i = 1; i <= 4; ++i) {
        h.window.move_pointer(o.x + 268 + 40 + 10.0f * i, row);
        h.frame();
    }
    ASSERT_TRUE(h.view.clip_drag.has_value());
    EXPECT_EQ(h.project.tracks[1].span.at, 960.0);  // half a bar on the quarter grid
    // An undo restores the project with the two audio tracks in each other's place.
    Project restored = h.project;
    restored.tracks[1].span.at = 0;
    std::swap(restored.tracks[1], restored.tracks[2]);
    h.project = std::move(restored);
    for (int i = 5; i <= 8; ++i) {
        h.window.move_pointer(o.x + 268 + 40 + 10.0f * i, row);
        h.frame();
    }
    h.window.release();
    h.frame();
    EXPECT_FALSE(h.view.clip_drag.has_value());
    EXPECT_EQ(h.project.tracks[1].span.at, 960.0);  // b, where it was
    EXPECT_EQ(h.project.tracks[2].span.at, 0.0);    // a, as restored
    EXPECT_EQ(h.undo_pushes, 1);
}

}  // namespace

namespace {

// In the real window: a focused volume knob takes Up for itself; the selected
// notes are not transposed by the same press.
TEST(TrackListInWindow, AFocusedKnobKeepsItsArrowKeysFromTheTransposeShortcut) {
    App app = shell_test::quiet_app();
    app.project.tracks[0].notes = {shell_test::note_at(0, 480)};
    app.selected_notes = {0};
    ui::HeadlessWindow w({1440, 900});
    auto update = [&](ui::Frame& f) { app.update(f); };
    w.frame(update);
    w.frame(update);
    const float knob_x = 6.0f + 164.0f;  // the tracks panel keeps 6 points of margin at its left
    const float knob_y = app.song_view.rows_top + 18.0f;
    w.click(knob_x, knob_y);
    w.frame(update);
    w.frame(update);
    ASSERT_TRUE(tracks::knob_holds_keys());
    w.key(SDLK_UP);
    w.frame(update);
    w.frame(update);
    EXPECT_EQ(app.project.tracks[0].volume_db, 0.5);
    EXPECT_EQ(app.project.tracks[0].notes[0].pitch, 60.0);
}

}  // namespace
