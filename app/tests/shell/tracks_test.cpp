// Track rows and their controls: the pure steps, then the song view drawn in
// a headless window with clicks and drags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imgui_internal.h"
#include "tracks/song_view.h"
#include "tracks/track_controls.h"
#include "tracks/track_menu.h"
#include "tracks/track_rows.h"
#include "tracks_harness.h"
#include "ui/headless.h"

namespace {

using tracks::KnobInput;
using tracks_test::project_of;
using tracks_test::SongViewHarness;

TEST(TrackLabels, VolumeAndPan) {
    const std::vector<std::pair<double, std::string>> volumes = {{-40.0, "-inf"}, {-45.0, "-inf"}, {-39.5, "-39.5"},
                                                                 {0.0, "0.0"},    {6.0, "+6.0"},   {2.5, "+2.5"},
                                                                 {-12.5, "-12.5"}};
    for (const auto& [v, want] : volumes) EXPECT_EQ(tracks::volume_label(v), want) << v;
    const std::vector<std::pair<double, std::string>> pans = {
        {-0.004, "C"}, {0.0, "C"}, {-0.35, "L35"}, {1.0, "R100"}, {0.123, "R12"}};
    for (const auto& [p, want] : pans) EXPECT_EQ(tracks::pan_label(p), want) << p;
}

TEST(Knob, StepTable) {
    struct Case {
        double value, min, max, step;
        KnobInput in;
        bool changed;
        double want;
    };
    KnobInput up_shift;
    up_shift.up = 1;
    up_shift.shift = true;
    KnobInput up_down;
    up_down.up = 1;
    up_down.down = 1;
    KnobInput tiny;
    tiny.drag_dy = 0.001f;
    KnobInput up160;
    up160.drag_dy = -160.0f;
    KnobInput up300;
    up300.drag_dy = -300.0f;
    KnobInput dbl;
    dbl.double_clicked = true;
    KnobInput none;
    const std::vector<Case> cases = {
        {0.123, -1, 1, 0.01, tiny, true, 0.12},    // snapped to the grid counted from 0
        {0.0, -40, 6, 0.5, up_shift, true, 5.0},   // Shift+Up: ten steps
        {0.0, -40, 6, 0.5, up_down, false, 0.0},   // Up and Down cancel
        {-40.0, -40, 6, 0.5, up160, true, 6.0},    // 160 points span the range
        {-40.0, -40, 6, 0.5, up300, true, 6.0},    // and stop at the maximum
        {-6.0, -40, 6, 0.5, dbl, true, 0.0},       // double-click restores 0
        {3.0, 1, 5, 0.5, dbl, true, 1.0},          // ... clamped into the range
        {1.3, -40, 6, 0.5, none, false, 1.3},      // a stored value stays until touched
        {9.0, -40, 6, 0.5, none, false, 9.0},      //
        {0.123, -1, 1, 0.01, none, false, 0.123},  //
        {2.0, -40, 6, 0.5, tiny, false, 2.0},      // too small a drag to reach the next step
    };
    for (const Case& c : cases) {
        const auto [changed, v] = tracks::knob_step(c.value, c.min, c.max, c.step, false, c.in);
        EXPECT_EQ(changed, c.changed) << c.value;
        EXPECT_NEAR(v, c.want, 1e-9) << c.value;
    }
}

TEST(Knob, NanActsAsTheDoubleClickValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto [changed, v] = tracks::knob_step(nan, -40, 6, 0.5, false, KnobInput{});
    EXPECT_FALSE(changed);
    EXPECT_EQ(v, 0.0);
    KnobInput up;
    up.up = 1;
    const auto [changed2, v2] = tracks::knob_step(nan, -40, 6, 0.5, false, up);
    EXPECT_TRUE(changed2);
    EXPECT_EQ(v2, 0.5);
    EXPECT_EQ(tracks::volume_label(nan), "0.0");
    EXPECT_EQ(tracks::pan_label(nan), "C");
}

TEST(Knob, ValueArc) {
    EXPECT_FALSE(tracks::knob_value_arc(-40, -40, 6, false));
    EXPECT_FALSE(tracks::knob_value_arc(0, -1, 1, true));
    const auto arc = tracks::knob_value_arc(6, -40, 6, false);
    ASSERT_TRUE(arc);
    EXPECT_FLOAT_EQ(arc->first, -135.0f);
    EXPECT_FLOAT_EQ(arc->second, 135.0f);
    const auto left = tracks::knob_value_arc(-1, -1, 1, true);
    ASSERT_TRUE(left);
    EXPECT_FLOAT_EQ(left->first, -135.0f);
    EXPECT_FLOAT_EQ(left->second, 0.0f);
    // 0.01 of pan is 1.35 degrees: drawn.
    EXPECT_TRUE(tracks::knob_value_arc(0.01, -1, 1, true));
}

TEST(TrackRows, AccentByIndexOrColour) {
    TrackData vocal;
    EXPECT_EQ(tracks::track_accent(vocal, 8), tracks::track_accent(vocal, 0));
    EXPECT_EQ(tracks::track_accent(vocal, 0), ui::Rgba::rgb(0xf0, 0xc2, 0x4b));
    vocal.color = 9;
    EXPECT_EQ(tracks::track_accent(vocal, 0), ui::Rgba::rgb(0x4c, 0xc9, 0xd9));
    TrackData audio;
    audio.audio = "a.wav";
    EXPECT_EQ(tracks::track_accent(audio, 0), ui::Rgba::rgb(0x8b, 0x8f, 0x97));
}

TEST(TrackRows, CurrentAfterDeleteAndSwap) {
    // Deleting the last row, the current one: the row above.
    EXPECT_EQ(tracks::current_after_delete(project_of({false, false}), 2, 2), 1u);
    // ... and when that is an audio track, the first vocal track.
    EXPECT_EQ(tracks::current_after_delete(project_of({false, true}), 2, 2), 0u);
    EXPECT_EQ(tracks::current_after_delete(project_of({true, true}), 2, 2), 0u);
    // A row above the current one: the same track at its new index.
    EXPECT_EQ(tracks::current_after_delete(project_of({false, false, false}), 2, 0), 1u);
    // A row below: unchanged.
    EXPECT_EQ(tracks::current_after_delete(project_of({false, false, false}), 1, 3), 1u);
    EXPECT_EQ(tracks::current_after_swap(2, 2, 1), 1u);  // moving the current track up
    EXPECT_EQ(tracks::current_after_swap(2, 1, 2), 1u);  // moving the one above it down
    EXPECT_EQ(tracks::current_after_swap(0, 1, 2), 0u);
}

TEST(TrackRows, RenameTrimsAndRefusesBlank) {
    EXPECT_EQ(tracks::rename_result("  Lead  ", "Track 1"), std::optional<std::string>("Lead"));
    EXPECT_EQ(tracks::rename_result("   ", "Track 1"), std::nullopt);
    EXPECT_EQ(tracks::rename_result("", "Track 1"), std::nullopt);
    EXPECT_EQ(tracks::rename_result(" Track 1", "Track 1"), std::nullopt);
}

TEST(SongView, OpeningIsNotAnEdit) {
    SongViewHarness h;
    h.project = project_of({false, false, false});
    h.project.tracks[0].volume_db = 1.3;
    h.project.tracks[1].volume_db = 9.0;
    h.project.tracks[2].pan = 0.123;
    h.project.tracks[2].volume_db = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_EQ(h.undo_pushes, 0);
    EXPECT_FALSE(h.edited);
    EXPECT_EQ(h.project.tracks[0].volume_db, 1.3);
    EXPECT_EQ(h.project.tracks[1].volume_db, 9.0);
    EXPECT_EQ(h.project.tracks[2].pan, 0.123);
    EXPECT_TRUE(std::isnan(h.project.tracks[2].volume_db));
}

TEST(SongView, ToggleClickAndKnobDrag) {
    SongViewHarness h;
    h.project = project_of({false, false});
    h.frame();
    const ImVec2 o = h.origin();
    // The solo toggle of row 2.
    h.window.click(o.x + 249, o.y + 48 + 34);
    h.frame();
    h.frame();
    EXPECT_TRUE(h.project.tracks[1].solo);
    EXPECT_FALSE(h.project.tracks[0].solo);
    EXPECT_FALSE(h.project.tracks[1].mute);
    EXPECT_EQ(h.undo_pushes, 1);
    EXPECT_TRUE(h.edited);
    // Drag the first volume knob up 16 points a frame: 4.6 dB a frame, snapped.
    h.undo_pushes = 0;
    h.window.move_pointer(o.x + 164, o.y + 18);
    h.frame();
    h.window.press();
    h.frame();
    float y = o.y + 18;
    for (int i = 0; i < 4; ++i) {
        y -= 16;
        h.window.move_pointer(o.x + 164, y);
        h.frame();
    }
    h.window.release();
    h.frame();
    EXPECT_GT(h.project.tracks[0].volume_db, 4.0);
    EXPECT_LE(h.project.tracks[0].volume_db, 6.0);
    EXPECT_EQ(std::fmod(h.project.tracks[0].volume_db, 0.5), 0.0);
    EXPECT_EQ(h.undo_pushes, 1);  // one for the whole drag
}

TEST(SongView, AudioTrackNameDoesNotBecomeCurrentAndSeekMovesTheCursor) {
    SongViewHarness h;
    h.project = project_of({false, true});
    h.frame();
    const ImVec2 o = h.origin();
    h.window.click(o.x + 60, o.y + 48 + 15);
    h.frame();
    h.frame();
    EXPECT_EQ(h.current, 0u);
    // A click on the timeline at bar 1 (80 points per bar from the header's end) at 120 bpm: 2 s.
    h.window.click(o.x + 268 + 80, o.y + 20);
    h.frame();
    h.frame();
    EXPECT_NEAR(h.cursor, 2.0, 0.05);
}

}  // namespace

namespace {

using tracks_test::project_of;
using tracks_test::SongViewHarness;

TEST(TrackMenu, EnableTable) {
    auto find = [](const std::vector<tracks::TrackMenuItem>& items, const std::string& label) {
        for (const auto& it : items)
            if (it.label == label) return std::optional<tracks::TrackMenuItem>(it);
        return std::optional<tracks::TrackMenuItem>();
    };
    // The only vocal track: Delete disabled with its hover text, both moves disabled.
    const Project one = project_of({false});
    auto items = tracks::track_menu_items(0, one.tracks);
    EXPECT_FALSE(find(items, "Delete track")->enabled);
    EXPECT_EQ(find(items, "Delete track")->disabled_hover, "A project keeps at least one vocal track");
    EXPECT_FALSE(find(items, "Move up")->enabled);
    EXPECT_FALSE(find(items, "Move down")->enabled);
    EXPECT_TRUE(find(items, "Colour"));
    // An audio track beside a single vocal track: deletable, no Colour.
    const Project two = project_of({false, true});
    items = tracks::track_menu_items(1, two.tracks);
    EXPECT_TRUE(find(items, "Delete track")->enabled);
    EXPECT_FALSE(find(items, "Colour"));
    EXPECT_TRUE(find(items, "Move up")->enabled);
    EXPECT_FALSE(find(items, "Move down")->enabled);
    // The vocal track there still cannot be deleted.
    EXPECT_FALSE(find(tracks::track_menu_items(0, two.tracks), "Delete track")->enabled);
    // Order, separator before Delete.
    items = tracks::track_menu_items(0, project_of({false, false}).tracks);
    std::vector<std::string> labels;
    for (const auto& it : items) labels.push_back(it.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Rename", "Colour", "Move up", "Move down", "", "Delete track"}));
}

TEST(TrackMenu, OwnSwatchChangesNothing) {
    Project p = project_of({false});
    p.tracks[0].color = 3;
    EXPECT_FALSE(tracks::colour_choice_differs(p, {0, 3}));
    EXPECT_TRUE(tracks::colour_choice_differs(p, {0, std::nullopt}));
    EXPECT_TRUE(tracks::colour_choice_differs(p, {0, 4}));
    EXPECT_FALSE(tracks::colour_choice_differs(p, {5, 4}));  // a track that is gone
    p.tracks[0].color.reset();
    EXPECT_FALSE(tracks::colour_choice_differs(p, {0, std::nullopt}));
}

TEST(SongView, MenuDeletesAndMovesWithTheCurrentTrack) {
    SongViewHarness h;
    h.project = project_of({false, false, false});
    h.project.tracks[0].name = "A";
    h.project.tracks[1].name = "B";
    h.project.tracks[2].name = "C";
    h.current = 2;
    h.frame();
    const ImVec2 o = h.origin();
    // Secondary click on row 2's name, then "Move down".
    h.window.click(o.x + 60, o.y + 48 + 15, 3);
    for (int i = 0; i < 4; ++i) h.frame();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    // Items: Rename, Colour, Move up, Move down: one line each.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 first = menu->DC.CursorStartPos;
    h.window.click(first.x + 20, first.y + line * 3 + line * 0.4f);
    h.frame();
    h.frame();
    ASSERT_EQ(h.project.tracks.size(), 3u);
    EXPECT_EQ(h.project.tracks[0].name, "A");
    EXPECT_EQ(h.project.tracks[1].name, "C");
    EXPECT_EQ(h.project.tracks[2].name, "B");
    EXPECT_EQ(h.current, 1u);  // the current track followed C
    EXPECT_EQ(h.undo_pushes, 1);
}

}  // namespace

namespace {

using tracks_test::project_of;
using tracks_test::SongViewHarness;

TEST(Clip, EdgeWidth) {
    EXPECT_FLOAT_EQ(tracks::clip_edge_width(4), 2.0f);
    EXPECT_FLOAT_EQ(tracks::clip_edge_width(12), 3.0f);
    EXPECT_FLOAT_EQ(tracks::clip_edge_width(28), 7.0f);
    EXPECT_FLOAT_EQ(tracks::clip_edge_width(400), 7.0f);
}

TEST(Clip, DragSpans) {
    const TempoMap tempo;  // 120 bpm, 480 ticks a quarter: 960 ticks a second
    AudioSpan snap;
    snap.at = 1000;
    const double len = 10.0;
    using M = tracks::ClipDragMode;
    // Move on the quarter grid, on whole ticks with Alt, never below 0.
    EXPECT_EQ(tracks::clip_drag_span(M::Move, snap, tempo, len, 250, 480).at, 1440);
    EXPECT_EQ(tracks::clip_drag_span(M::Move, snap, tempo, len, 250.4, 0).at, 1250);
    EXPECT_EQ(tracks::clip_drag_span(M::Move, snap, tempo, len, -5000, 480).at, 0);
    // TrimStart left stops at the source start (from 0): unchanged.
    const AudioSpan left = tracks::clip_drag_span(M::TrimStart, snap, tempo, len, -500, 0);
    EXPECT_NEAR(left.at, 1000, 1e-6);
    EXPECT_EQ(left.from, 0.0);
    // TrimStart right keeps the audio in place and stops 0.05 s short of the end.
    const AudioSpan right = tracks::clip_drag_span(M::TrimStart, snap, tempo, len, 960 * 20, 0);
    const double end_seconds = 1000.0 / 960.0 + len;
    EXPECT_NEAR(tempo.ticks_to_seconds(right.at) + (len - right.from), end_seconds, 1e-3);
    EXPECT_NEAR(len - right.from, 0.05, 1e-3);
    // TrimEnd past the source end clears `to`.
    AudioSpan shorter = snap;
    shorter.to = 5.0;
    EXPECT_FALSE(tracks::clip_drag_span(M::TrimEnd, shorter, tempo, len, 960 * 30, 0).to.has_value());
    const AudioSpan trimmed = tracks::clip_drag_span(M::TrimEnd, shorter, tempo, len, -960, 0);
    ASSERT_TRUE(trimmed.to);
    EXPECT_NEAR(*trimmed.to, 4.0, 1e-3);
}

TEST(Clip, WaveformColumn) {
    const std::vector<audio::WaveformPoint> pts = {{-0.2f, 0.3f}, {-0.5f, 0.1f}, {0.2f, 1.5f}, {-2.0f, -0.1f}};
    EXPECT_EQ(tracks::waveform_column(pts, 0, 2), std::pair(-0.5f, 0.3f));
    EXPECT_EQ(tracks::waveform_column(pts, 2, 2), std::pair(0.0f, 1.0f));    // at least point i0, widened to 0, clamped
    EXPECT_EQ(tracks::waveform_column(pts, 3, 99), std::pair(-1.0f, 0.0f));  // beyond the end: to the end
    EXPECT_EQ(tracks::waveform_column({}, 0, 5), std::pair(0.0f, 0.0f));     // no points: nothing, no wrap
}

TEST(SongView, ClipDragMovesOneUndoAndClickOnlySeeks) {
    SongViewHarness h;
    h.project = project_of({false, true});
    h.project.tracks[1].audio = "/tone.wav";
    auto tone = std::make_shared<audio::DecodedAudio>(
        audio::DecodedAudio::from_samples(std::vector<float>(48000 * 4 * 2, 0.25f)));
    h.cache[resolve_audio_path("/tone.wav", std::nullopt).string()] = tone;
    h.frame();
    const ImVec2 o = h.origin();
    const float row = o.y + 48 + 24;
    // A press and release in the clip's body: the cursor moves, nothing else.
    h.window.click(o.x + 268 + 40, row);
    h.frame();
    h.frame();
    EXPECT_EQ(h.undo_pushes, 0);
    EXPECT_EQ(h.project.tracks[1].span.at, 0.0);
    EXPECT_NEAR(h.cursor, 1.0, 0.05);
    // Drag the body one bar (80 points) right over many frames: at = 1920, one undo.
    h.window.move_pointer(o.x + 268 + 40, row);
    h.frame();
    h.window.press();
    h.frame();
    for (int i = 1; i <= 8; ++i) {
        h.window.move_pointer(o.x + 268 + 40 + 10.0f * i, row);
        h.frame();
    }
    h.window.release();
    h.frame();
    h.frame();
    EXPECT_EQ(h.project.tracks[1].span.at, 1920.0);
    EXPECT_EQ(h.undo_pushes, 1);
    EXPECT_TRUE(h.edited);
    EXPECT_FALSE(h.view.clip_drag.has_value());
}

}  // namespace

namespace {

using tracks_test::project_of;
using tracks_test::SongViewHarness;

TEST(SongView, ClickSelectsAVocalTrackAndDoubleClickRenames) {
    SongViewHarness h;
    h.project = project_of({false, false});
    h.project.tracks[1].name = "Old";
    h.frame();
    const ImVec2 o = h.origin();
    h.window.click(o.x + 60, o.y + 48 + 15);
    h.frame();
    h.frame();
    EXPECT_EQ(h.current, 1u);
    EXPECT_TRUE(h.reset);
    h.window.click(o.x + 60, o.y + 48 + 15);
    h.frame();
    h.window.click(o.x + 60, o.y + 48 + 15);
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_EQ(h.view.renaming, std::optional<size_t>(1));
    EXPECT_EQ(h.view.rename_buffer, "Old");
    // Escape closes it and keeps the name.
    h.window.key(SDLK_ESCAPE);
    h.frame();
    h.frame();
    EXPECT_FALSE(h.view.renaming.has_value());
    EXPECT_EQ(h.project.tracks[1].name, "Old");
    EXPECT_EQ(h.undo_pushes, 0);
}

}  // namespace
