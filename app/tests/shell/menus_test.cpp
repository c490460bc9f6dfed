// The roll's menus and inline editors: the note menu's enable table, a choice
// in a submenu closing the whole menu, "Clear loop" and "Clear curve" with
// their undo, and the editors' outcomes (Escape beats Enter, focus loss
// applies, focus taken once, widths).
#include "roll/menus.h"

#include <gtest/gtest.h>

#include <map>

#include "roll/inline_editor.h"
#include "ui/headless.h"

namespace {

// A click as a user makes it: the pointer arrives, the button goes down in
// one frame and up in the next.
template <class F>
void click_at(ui::HeadlessWindow& window, float x, float y, F frame) {
    window.move_pointer(x, y);
    frame();
    window.press();
    frame();
    window.release();
    frame();
}

NoteData note(double tick, std::optional<uint32_t> group = std::nullopt) {
    NoteData n = NoteData::from_lyric("la", tick, 480, 60);
    n.group = group;
    return n;
}

std::map<std::string, bool> enabled_by_label(const NoteMenuInputs& in) {
    std::map<std::string, bool> m;
    for (const NoteMenuEntry& e : note_menu_entries(in)) {
        if (e.kind != NoteMenuEntry::Kind::Separator) m[std::string(e.label)] = e.enabled;
    }
    return m;
}

TEST(NoteMenu, EnableTable) {
    std::vector<TrackData> tracks = {TrackData::new_default("T")};
    tracks[0].notes = {note(0), note(480, 2), note(960)};
    struct Case {
        std::set<size_t> selection;
        double snap;
        bool clipboard;
        bool split_point;
        std::map<std::string, bool> expect;
    };
    const Case cases[] = {
        // Empty grid, nothing selected.
        {{},
         120,
         false,
         false,
         {{"Split note here", false},
          {"Merge notes", false},
          {"Insert lyrics...", false},
          {"Transpose", false},
          {"Snap to grid", false},
          {"Reset", false},
          {"Copy", false},
          {"Paste", false},
          {"Select all", true},
          {"Group notes", false},
          {"Ungroup", false}}},
        // One note, found under the click.
        {{0},
         120,
         true,
         true,
         {{"Split note here", true},
          {"Merge notes", false},
          {"Insert lyrics...", true},
          {"Shift lyrics back", true},
          {"Transpose", true},
          {"Reset", true},
          {"Copy", true},
          {"Cut", true},
          {"Delete", true},
          {"Paste", true},
          {"Group notes", true},
          {"Ungroup", false}}},
        // Snap "Off" disables Snap to grid even with a selection.
        {{0, 2}, 0, false, false, {{"Merge notes", true}, {"Snap to grid", false}, {"Ungroup", false}}},
        // A selected note in a group enables Ungroup; a stale index does not.
        {{1}, 240, false, false, {{"Ungroup", true}, {"Snap to grid", true}}},
        {{9}, 240, false, false, {{"Ungroup", false}, {"Copy", true}}},
    };
    for (const Case& c : cases) {
        std::optional<std::pair<size_t, double>> sp;
        if (c.split_point) sp = std::pair<size_t, double>(0, 240.0);
        const auto got = enabled_by_label({tracks, 0, c.selection, c.snap, c.clipboard, sp});
        for (const auto& [label, on] : c.expect) EXPECT_EQ(got.at(label), on) << label;
    }
    // Select all needs a note on the current track.
    std::vector<TrackData> empty = {TrackData::new_default("E")};
    EXPECT_FALSE(enabled_by_label({empty, 0, {}, 120, false, std::nullopt}).at("Select all"));

    // The split entry carries the point; shortcut texts as shown.
    const std::set<size_t> sel = {0};
    const auto entries = note_menu_entries({tracks, 0, sel, 120, false, std::pair<size_t, double>(2, 1080.0)});
    EXPECT_EQ(entries.front().command.tag, NoteCommandTag::Split);
    EXPECT_EQ(entries.front().command.note, 2u);
    EXPECT_EQ(entries.front().command.tick, 1080.0);
    for (const NoteMenuEntry& e : entries) {
        if (e.label == "Shift lyrics back") {
            EXPECT_FALSE(e.command.forward);
        }
        if (e.label == "Delete") {
            EXPECT_EQ(e.shortcut, "Del");
        }
        if (e.label == "Ungroup") {
            EXPECT_EQ(e.shortcut, "Ctrl+Shift+G");
        }
    }
}

// Draws the note menu as the roll does, in a popup opened by the test.
struct MenuHarness {
    ui::HeadlessWindow window{{800, 600}};
    std::vector<TrackData> tracks = {TrackData::new_default("T")};
    std::set<size_t> selection = {0};
    std::optional<NoteCommand> slot;
    bool open_now = true;
    bool menu_open = false;
    std::map<std::string, ImRect> items;

    MenuHarness() { tracks[0].notes = {note(0)}; }
    void frame() {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            if (open_now) ImGui::OpenPopup("note_menu");
            open_now = false;
            menu_open = false;
            if (ImGui::BeginPopup("note_menu")) {
                menu_open = true;
                slot.reset();
                draw_note_context_menu({tracks, 0, selection, 120, false, std::nullopt}, slot);
                ImGui::EndPopup();
            }
            ImGui::End();
        });
    }
};

TEST(NoteMenu, ASubmenuChoiceClosesTheWholeMenu) {
    MenuHarness h;
    h.frame();
    h.frame();
    ASSERT_TRUE(h.menu_open);
    // Find "Transpose" by hovering down the menu: the popup sits at the pointer.
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
    }
    ASSERT_NE(popup, nullptr);
    const float row = ImGui::GetFrameHeight();
    // The Transpose entry is the 6th item (after two separators).
    std::optional<ImRect> transpose_at;
    for (float y = popup->Pos.y + 4; y < popup->Pos.y + popup->Size.y && !transpose_at; y += row / 2) {
        h.window.move_pointer(popup->Pos.x + 20, y);
        h.frame();
        h.frame();
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if ((w->Flags & ImGuiWindowFlags_ChildMenu) && w->Active) transpose_at = w->Rect();
        }
    }
    ASSERT_TRUE(transpose_at) << "the Transpose submenu never opened";
    // "Down an octave" is the fourth entry of the submenu.
    // Four entries evenly between the submenu's paddings.
    const ImRect sub = *transpose_at;
    const float pad = ImGui::GetStyle().WindowPadding.y;
    const float x = sub.Min.x + 20;
    h.window.move_pointer(x, sub.Min.y + pad + 2);
    h.frame();
    const float y = sub.Min.y + pad + (sub.GetHeight() - 2 * pad) * 0.875f;
    std::optional<NoteCommand> chosen;
    click_at(h.window, x, y, [&] {
        h.frame();
        if (h.slot) chosen = h.slot;
    });
    h.slot = chosen;
    ASSERT_TRUE(h.slot);
    EXPECT_EQ(h.slot->tag, NoteCommandTag::Transpose);
    EXPECT_EQ(h.slot->semitones, -12.0);
    h.frame();
    EXPECT_FALSE(h.menu_open);
}

TEST(RulerMenu, ClearLoopIsUndoable) {
    ui::HeadlessWindow window{{400, 300}};
    Project project = Project::new_default();
    std::vector<Project> undo;
    const std::function<void(const Project&)> push = [&](const Project& p) { undo.push_back(p); };
    bool edited = false;
    auto frame = [&] {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_ruler_context_menu(project, push, edited);
            ImGui::End();
        });
    };
    // Disabled without a loop range: a click does nothing.
    click_at(window, 30, 15, frame);
    EXPECT_TRUE(undo.empty());
    project.loop_range = std::pair(960.0, 2400.0);
    click_at(window, 30, 15, frame);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_TRUE(edited);
    EXPECT_FALSE(project.loop_range);
    EXPECT_EQ(undo[0].loop_range, std::optional(std::pair(960.0, 2400.0)));
}

TEST(LaneMenu, ClearCurveEmptiesOnlyTheShownCurveAndTheHintNeedsRoom) {
    Project project = Project::new_default();
    project.tracks.push_back(TrackData::new_default("Two"));
    project.tracks[0].curves.lane(LaneKind::Tension) = {{0, 0.5}};
    project.tracks[1].curves.lane(LaneKind::Tension) = {{0, 0.5}};
    project.tracks[1].curves.lane(LaneKind::Loudness) = {{0, 0.5}};
    std::vector<Project> undo;
    const std::function<void(const Project&)> push = [&](const Project& p) { undo.push_back(p); };
    bool edited = false;
    bool hint_drawn = false;
    auto frame = [&](ui::HeadlessWindow& window, float width, LaneKind kind) {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 60));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_lane_curve_menu(project, 1, push, edited, kind);
            // The last item is the hint when it was drawn, else the button.
            hint_drawn = ImGui::GetItemRectMin().x > 60;
            ImGui::End();
        });
    };
    ui::HeadlessWindow wide{{600, 60}};
    auto wide_frame = [&] { frame(wide, 600, LaneKind::Tension); };
    click_at(wide, 30, 16, wide_frame);
    EXPECT_TRUE(hint_drawn);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_TRUE(edited);
    EXPECT_TRUE(project.tracks[1].curves.lane(LaneKind::Tension).empty());
    EXPECT_FALSE(project.tracks[1].curves.lane(LaneKind::Loudness).empty());
    EXPECT_FALSE(project.tracks[0].curves.lane(LaneKind::Tension).empty());
    // Now empty: disabled, a click pushes nothing.
    click_at(wide, 30, 16, wide_frame);
    EXPECT_EQ(undo.size(), 1u);
    ui::HeadlessWindow narrow{{250, 60}};
    frame(narrow, 250, LaneKind::Loudness);
    EXPECT_FALSE(hint_drawn);
}

// ---------------------------------------------------------------- editors

TEST(InlineEditor, OutcomeOrderAndWidths) {
    using O = InlineEditOutcome;
    struct Case {
        bool escape, enter, lost;
        O expected;
    };
    for (const Case& c :
         {Case{true, true, true, O::Cancel}, Case{true, false, false, O::Cancel}, Case{false, true, false, O::Apply},
          Case{false, false, true, O::Apply}, Case{false, false, false, O::Undecided}})
        EXPECT_EQ(decide_inline_outcome(c.escape, c.enter, c.lost), c.expected);
    EXPECT_EQ(note_editor_width(0, 30), 90.0f);
    EXPECT_EQ(note_editor_width(1, 30), 140.0f);
    EXPECT_EQ(note_editor_width(0, 200), 200.0f);
}

struct EditorHarness {
    ui::HeadlessWindow window{{600, 400}};
    std::string text = "la";
    bool focus = true;
    InlineEditOutcome outcome = InlineEditOutcome::Undecided;
    ImRect area;
    bool field_active = false;

    void frame(uint8_t mode = 0) {
        window.frame([&](ui::Frame& f) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            outcome = InlineEditOutcome::Undecided;
            area = inline_text_editor_with_hint(f, "note_edit", ImVec2(100, 100), mode, text, focus, 90, outcome);
            field_active = ImGui::GetActiveID() != 0;
            ImGui::End();
        });
    }
};

TEST(InlineEditor, FocusOnceTypingEscapeBeatsEnterAndFocusLossApplies) {
    EditorHarness h;
    h.frame();
    EXPECT_FALSE(h.focus);  // taken once and cleared
    h.frame();
    EXPECT_TRUE(h.field_active);
    EXPECT_EQ(h.outcome, InlineEditOutcome::Undecided);
    EXPECT_EQ(h.area.Min.x, 100.0f);
    // Focus from the program selects the whole text: typing replaces it.
    h.window.text("x");
    h.frame();
    EXPECT_EQ(h.text, "x");

    // Escape and Enter in one frame: cancel.
    h.window.key(SDLK_RETURN);
    h.window.key(SDLK_ESCAPE);
    h.frame();
    EXPECT_EQ(h.outcome, InlineEditOutcome::Cancel);

    // A click outside takes the focus away and applies.
    EditorHarness g;
    g.frame();
    g.frame();
    ASSERT_TRUE(g.field_active);
    bool applied = false;
    click_at(g.window, 500, 350, [&] {
        g.frame();
        applied = applied || g.outcome == InlineEditOutcome::Apply;
    });
    EXPECT_TRUE(applied);
    EXPECT_FALSE(g.field_active);
    // Focus is not asked for again: the field stays unfocused.
    g.frame();
    EXPECT_FALSE(g.field_active);
    EXPECT_EQ(g.outcome, InlineEditOutcome::Undecided);
}

TEST(InlineEditor, EnterApplies) {
    EditorHarness h;
    h.frame(1);
    h.frame(1);
    h.window.key(SDLK_RETURN);
    h.frame(1);
    EXPECT_EQ(h.outcome, InlineEditOutcome::Apply);
}

}  // namespace
