// What one frame draws stays bounded by the pixels in view, whatever the
// project holds: a note at a huge tick with the song view zoomed fully out,
// a roll and lane far along the song, many notes or curve points on one
// pixel, and texts of any length. Counted in vertices of the frame's draw
// lists (the prebuilt Dear ImGui indexes them in 16 bits).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_for_tests.h"
#include "imgui.h"
#include "inspector/blocks.h"
#include "roll/lane.h"
#include "tracks_harness.h"
#include "ui/headless.h"
#include "ui/painter.h"
#include "updates/test_support.h"

namespace {

using tracks_test::project_of;
using tracks_test::SongViewHarness;

struct DrawCounts {
    size_t total = 0;     // vertices over all lists
    size_t largest = 0;   // vertices of the largest list
    size_t max_span = 0;  // the most vertices one draw command indexes from its offset
};

DrawCounts counts_of_last_frame() {
    DrawCounts c;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return c;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        c.total += static_cast<size_t>(list->VtxBuffer.Size);
        c.largest = std::max(c.largest, static_cast<size_t>(list->VtxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const size_t index = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
                c.max_span = std::max(c.max_span, index + 1);
            }
        }
    }
    return c;
}

TEST(DrawBounds, SongViewZoomedFullyOutOnANoteAtAHugeTickDrawsAFewLabels) {
    for (const double tick : {1.0e18, 1.9e18, 1.0e300}) {
        SongViewHarness h;
        h.project = project_of({false});
        h.project.tracks[0].notes = {NoteData::from_lyric("la", 0, 480, 60.0),
                                     NoteData::from_lyric("la", tick, 480, 62.0)};
        h.frame();
        // Zoom out as far as the song view goes (the whole song in view).
        h.window.move_pointer(500, 20);
        for (int i = 0; i < 8; ++i) {
            h.zoom = 1e-6f;
            h.frame();
        }
        ASSERT_LT(h.view.px_per_bar, 1e-9f) << tick;
        h.frame();
        const DrawCounts c = counts_of_last_frame();
        // The ruler and the grid: at most one label every 34 points.
        EXPECT_LT(c.total, 12000u) << tick;
        // Scrolled to the far end too.
        h.view.scroll_bars = tick / 1920.0;
        h.frame();
        EXPECT_LT(counts_of_last_frame().total, 12000u) << tick;
    }
}

TEST(DrawBounds, RulerBarsAreAtMostOneEveryThirtyFourPoints) {
    for (const double px : {80.0, 1.0, 1e-3, 1e-9, 1e-13, 1e-300, 0.0}) {
        const double visible = px > 0 ? 1000.0 / px : 1e308;
        const tracks::RulerBars bars = tracks::ruler_bars(1e15, visible, px);
        EXPECT_GE(bars.step * px, px > 0 ? 34.0 : 0.0) << px;
        EXPECT_LE(bars.count(), static_cast<size_t>(1000.0 / 34.0) + 3) << px;
    }
}

// Thirty thousand notes on a few pixels of the overview, at many pitches:
// the rows paint each pixel once, not once per note.
TEST(DrawBounds, TrackOverviewOfMoreNotesThanPixels) {
    SongViewHarness h;
    h.project = project_of({false, false});
    for (int i = 0; i < 30000; ++i)
        h.project.tracks[i % 2].notes.push_back(NoteData::from_lyric("la", i * 0.1, 480, 40.0 + (i * 7) % 41));
    h.frame();
    h.frame();
    const DrawCounts c = counts_of_last_frame();
    EXPECT_LT(c.largest, 65536u);
    EXPECT_LT(c.total, 40000u);
}

// A curve of a point every tick, and a hundred thousand points on one tick:
// the lane's path has at most four points a pixel column, the same shape.
TEST(DrawBounds, LaneCurveDenserThanThePixels) {
    Project p = Project::new_default();
    Lane& pitch = p.tracks[0].curves.lane(LaneKind::Pitch);
    for (int t = 0; t < 200000; ++t) pitch.push_back({t, (t % 7) * 20.0 - 60.0});
    for (int i = 0; i < 5; ++i) p.tracks[0].notes.push_back(NoteData::from_lyric("la", 0, 480, 60));
    const LaneGeometry g{0, 0, 1000, 112, 56, 0.0, 8.0, &lane_info(LaneKind::Pitch)};
    ui::RecordingPainter painter;
    paint_lane(painter, g, p, 0, LaneKind::Pitch, std::nullopt);
    size_t points = 0, marks = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (const ui::Shape& s : painter.shapes) {
        if (auto* l = std::get_if<ui::Polyline>(&s); l && l->stroke.colour == ui::Rgba::rgb(255, 138, 102)) {
            points += l->points.size();
            for (const ImVec2& q : l->points) {
                lowest = std::min(lowest, q.y);
                highest = std::max(highest, q.y);
            }
        }
        if (auto* r = std::get_if<ui::RoundedRect>(&s); r && r->max.y == g.B - 1) ++marks;
    }
    EXPECT_LE(points, 4u * static_cast<size_t>(g.R - g.S + 42));
    EXPECT_GT(points, static_cast<size_t>(g.R - g.S));
    // The extremes stay: the path still spans -60 .. +60 cents.
    EXPECT_FLOAT_EQ(lowest, g.y(60.0));
    EXPECT_FLOAT_EQ(highest, g.y(-60.0));
    // Five notes on the same pixels: one mark.
    EXPECT_EQ(marks, 1u);
}

// One path of more points than 16-bit indices reach goes into the draw list
// in pieces.
TEST(DrawBounds, ALongPolylineIsSplitIntoPrimitivesWithinSixteenBitIndices) {
    // As the OpenGL renderer does: draw commands may start at a vertex
    // offset, so a list may hold more vertices than one command indexes.
    ui::HeadlessWindow window;
    window.frame([](ui::Frame&) { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; });
    window.frame([&](ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 600));
        ImGui::Begin("lines", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::DrawListPainter painter = ui::DrawListPainter::current_window(f.fonts);
        std::vector<ImVec2> points;
        for (int i = 0; i < 40000; ++i) points.emplace_back(10.0f + i * 0.02f, 100.0f + (i % 2) * 300.0f);
        painter.polyline(points, {2.0f, ui::Rgba::rgb(255, 255, 255)});
        ImGui::End();
    });
    const DrawCounts c = counts_of_last_frame();
    EXPECT_GT(c.total, 40000u);
    EXPECT_LT(c.max_span, 65536u);
}

// A line of 100,000 characters drawn in a box 200 points wide: only what can
// show is handed to the draw list, which then reserves no more vertices than
// 16-bit indices reach (ImGui reserves four for every character it is given).
TEST(DrawBounds, ALongTextIsHandedOverOnlyAsFarAsItsClipReaches) {
    ui::HeadlessWindow window;
    size_t capacity = 0;
    ImVec2 drawn_max(0, 0);
    window.frame([&](ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 600));
        ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::DrawListPainter painter = ui::DrawListPainter::current_window(f.fonts);
        painter.set_clip(ImRect(100, 100, 300, 140));
        painter.text({90, 110}, ui::FontFamily::Strong, 14, ui::Rgba::rgb(255, 255, 255), std::string(100000, 'W'));
        const ImDrawList* list = ImGui::GetWindowDrawList();
        capacity = static_cast<size_t>(list->VtxBuffer.Capacity);
        for (const ImDrawVert& v : list->VtxBuffer) drawn_max.x = std::max(drawn_max.x, v.pos.x);
        ImGui::End();
    });
    EXPECT_LT(capacity, 65536u);
    // The glyphs up to the clip's edge are there.
    EXPECT_GT(drawn_max.x, 299.0f);
}

// A track name, a lyric and a group name of 100,000 characters in the
// rows, the roll and the inspector: drawn clipped, in a bounded draw list.
TEST(DrawBounds, TextsOfAHundredThousandCharactersDrawInBoundedLists) {
    std::string spaced;
    while (spaced.size() < 100000) spaced += "la la ";
    const std::string word(100000, 'W');
    App app = shell_test::quiet_app();
    TrackData& track = app.project.tracks[0];
    track.name = spaced;
    // A lyric of one word: its phonemes are spelled out letter by letter.
    track.notes = {NoteData::from_lyric(word, 0, 1920, 60.0), NoteData::from_lyric("la", 1920, 480, 62.0)};
    track.notes[0].group = 1;
    track.groups.push_back(Group{1, spaced, {}});
    app.selected_notes = {0};
    ui::HeadlessWindow window;
    for (int i = 0; i < 3; ++i) {
        window.frame([&](ui::Frame& f) { app.update(f); });
        const DrawCounts c = counts_of_last_frame();
        EXPECT_LT(c.largest, 65536u);
        EXPECT_LT(c.total, 200000u);
    }
}

// The news of a signed feed read from the cache at start: posts whose
// every text runs to tens of thousands of characters, and many of them.
TEST(DrawBounds, StartWindowShowsAFeedOfVeryLongTextsAndManyPosts) {
    updates_test::TempFolder roaming;
    updates_test::EnvGuard appdata{"APPDATA", roaming.path.string()};
    const std::string long_word(20000, 'W');
    std::string long_words;
    while (long_words.size() < 20000) long_words += "wide words ";
    // The long posts first (the window shows the first four), then many short ones.
    std::string posts;
    for (int i = 0; i < 2000; ++i) {
        if (i) posts += ", ";
        const bool long_post = i < 12;
        const std::string& text = i % 2 ? long_word : long_words;
        const std::string title = long_post ? text : "Post " + std::to_string(i);
        const std::string other = long_post ? text.substr(0, 3000) : "x";
        posts += "{\"id\": " + feed_test::json_string("p" + std::to_string(i)) +
                 ", \"date\": " + feed_test::json_string(other) + ", \"title\": " + feed_test::json_string(title) +
                 ", \"link\": " + feed_test::json_string("https://example.invalid/" + other) + ", \"text\": [" +
                 feed_test::json_string(other) + ", " + feed_test::json_string(other) + "]}";
    }
    const std::string document = updates_test::signed_feed("{\"serial\": 7, \"news\": [" + posts + "]}");
    ASSERT_LT(document.size(), updates::FEED_BODY_LIMIT);
    std::filesystem::create_directories(roaming.path / "Tessaryn");
    std::ofstream(roaming.path / "Tessaryn" / "feed.json", std::ios::binary) << document;

    updates::UpdateOptions options;
    options.feed_key = updates_test::feed_keys().public_hex();
    App app = shell_test::quiet_app();
    app.update_state = updates::UpdateState::create(options);
    ASSERT_TRUE(app.update_state->held_feed);
    ASSERT_EQ(app.update_state->held_feed->news.size(), 2000u);
    app.start_window_open = true;
    ui::HeadlessWindow window;
    bool title_shown = false;
    for (int i = 0; i < 4; ++i) {
        window.frame([&](ui::Frame& f) {
            app.update(f);
            for (const ui::AccessNode& n : f.access.nodes) title_shown = title_shown || n.name == long_word;
        });
        const DrawCounts c = counts_of_last_frame();
        EXPECT_LT(c.largest, 65536u);
        EXPECT_LT(c.total, 200000u);
    }
    // Hovering each post's "Read more" shows its long link as hover text.
    ControlRects rects;
    set_control_rects(&rects);
    window.frame([&](ui::Frame& f) { app.update(f); });
    std::vector<ImRect> links;
    for (const auto& [name, rect] : rects)
        if (name.starts_with("Read more ")) links.push_back(rect);
    set_control_rects(nullptr);
    EXPECT_EQ(links.size(), 4u);
    for (const ImRect& r : links) {
        window.move_pointer(r.GetCenter().x, r.GetCenter().y);
        for (int i = 0; i < 3; ++i) window.frame([&](ui::Frame& f) { app.update(f); }, 600);
        const DrawCounts c = counts_of_last_frame();
        EXPECT_LT(c.largest, 65536u);
    }
    EXPECT_TRUE(app.start_window_open);
    EXPECT_TRUE(title_shown);
}

}  // namespace
