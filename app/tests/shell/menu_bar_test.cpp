// The menu bar through real clicks: the Edit menu's enable table, file actions
// parked while the project has unsaved changes, "Cut {} note{}", Export while
// a job runs, a never-saved project's export folder, the inline editors from
// the menu, and the Transport label following the playback while open.
#include "dialogs/menu_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_for_tests.h"
#include "imgui_internal.h"
#include "model/lyrics.h"
#include "player/export_job.h"
#include "shell/dialog_actions.h"
#include "test_user.h"
#include "ui/headless.h"

namespace {

using shell_test::AppWithHost;
using shell_test::note_at;

// The rows of each menu in order; "-" is a separator.
const std::vector<std::string> kFileRows = {"New            Ctrl+N",
                                            "Open...        Ctrl+O",
                                            "Save           Ctrl+S",
                                            "Save as...     Ctrl+Shift+S",
                                            "-",
                                            "Import audio...",
                                            "Export audio...  Ctrl+E",
                                            "-",
                                            "Start window",
                                            "My voices...",
                                            "Settings...",
                                            "-",
                                            "Exit"};
// click_row works out a row's height on screen from this table, so its order and separators must
// match the menu. A row added to the menu but not here would shift each click below it by one row.
const std::vector<std::string> kEditRows = {"Undo           Ctrl+Z",
                                            "Redo           Ctrl+Y",
                                            "-",
                                            "Cut            Ctrl+X",
                                            "Copy           Ctrl+C",
                                            "Paste          Ctrl+V",
                                            "-",
                                            "Select all     Ctrl+A",
                                            "Delete         Del",
                                            "-",
                                            "Insert lyrics...  Ctrl+L",
                                            "Group notes    Ctrl+G",
                                            "Ungroup        Ctrl+Shift+G",
                                            "Edit lyric     F2",
                                            "Edit phonemes  Shift+F2"};

// Draws the menu bar alone and clicks it at computed pixel positions, using the same style values
// ImGui lays it out with. Changes to the bar's layout therefore have to be followed in title and
// click_row.
struct MenuHarness {
    AppWithHost fixture;
    ui::HeadlessWindow window;
    // Bound to the fixture's App, so it has to be declared after the fixture.
    App& app = fixture.app;

    void frame() {
        window.frame([&](ui::Frame& f) {
            // The bar is pinned to the corner without decoration, so that title can count from (0,
            // 0).
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 40));
            ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            draw_menu_bar(app, f);
            ImGui::End();
        });
    }
    // Each step gets its own frame, because ImGui has to see the pointer over the item first, then
    // the press, then the release, before it reports a click.
    void click(float x, float y) {
        window.move_pointer(x, y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }
    // The title's centre: the titles stand in a row from the window's padding.
    ImVec2 title(int index) {
        const char* titles[] = {"File", "Edit", "Transport", "Help"};
        const ImGuiStyle& s = ImGui::GetStyle();
        float x = s.WindowPadding.x;
        // Each earlier title takes its text width, the frame padding on both sides and one item
        // spacing. For Transport (index 2) that sums File and Edit.
        for (int i = 0; i < index; ++i) x += ImGui::CalcTextSize(titles[i]).x + s.FramePadding.x * 2 + s.ItemSpacing.x;
        // The point lies 8 pixels right of the title's left edge and halfway down its height,
        // which is inside even the shortest title.
        return ImVec2(x + 8.0f, s.WindowPadding.y + ImGui::GetFrameHeight() * 0.5f);
    }
    // The popup opened last, or null when none is open. The stack is ImGui's internal state, hence
    // imgui_internal.h.
    ImGuiWindow* popup() {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
    bool open() { return popup() != nullptr; }
    void open_menu(int index) {
        const ImVec2 t = title(index);
        click(t.x, t.y);
        frame();  // a popup is measured in its first frame and shown in the next
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(open());
    }
    // Clicks row `label` of the open menu: rows are buttons one control high,
    // separators one line, each followed by the item spacing.
    void click_row(const std::vector<std::string>& rows, const std::string& label) {
        ImGuiWindow* w = popup();
        ASSERT_NE(w, nullptr);
        const ImGuiStyle& s = ImGui::GetStyle();
        float y = w->Pos.y + s.WindowPadding.y;
        // Walks down the rows, adding up heights until the label is met. For "Copy" in the Edit
        // menu that is three rows, one separator line and four spacings below the top padding.
        for (const std::string& r : rows) {
            if (r == label) {
                click(w->Pos.x + 30.0f, y + ImGui::GetFrameHeight() * 0.5f);
                return;
            }
            y += (r == "-" ? 1.0f : ImGui::GetFrameHeight()) + s.ItemSpacing.y;
        }
        // Reached when the label is not in the table given, so a mistyped label fails instead of
        // passing without a click.
        FAIL() << "no row " << label;
    }
};

TEST(MenuBar, FileActionsParkWhileChanged) {
    // Each label gets a fresh harness, since a parked action would carry over into the next round.
    for (const char* label : {"New            Ctrl+N", "Open...        Ctrl+O", "Exit"}) {
        MenuHarness h;
        h.frame();
        // A note gives New and Open something to lose, so the count below shows whether the action
        // ran too early.
        h.fixture.track().notes = {note_at(0, 480)};
        h.app.changed = true;
        const size_t notes = h.fixture.track().notes.size();
        h.open_menu(0);
        h.click_row(kFileRows, label);
        EXPECT_FALSE(h.open()) << label;
        ASSERT_TRUE(h.app.pending_action.has_value()) << label;
        // The row labels carry their shortcuts, so the expected action is chosen by how the label
        // starts; what is neither New nor Open is Exit.
        const PendingAction want = std::string(label).starts_with("New")    ? PendingAction::New
                                   : std::string(label).starts_with("Open") ? PendingAction::Open
                                                                            : PendingAction::Exit;
        EXPECT_EQ(*h.app.pending_action, want);
        EXPECT_EQ(h.fixture.track().notes.size(), notes) << label;
        // Parking an action must not clear the mark for unsaved changes, since nothing has been
        // saved or thrown away yet.
        EXPECT_TRUE(h.app.changed);
    }
}

TEST(MenuBar, NewRunsAtOnceWithoutChanges) {
    MenuHarness h;
    h.frame();
    h.fixture.track().notes = {note_at(0, 480)};
    // The track has a note but is not marked as changed: it is the flag that decides whether New
    // waits, not the contents.
    h.app.changed = false;
    h.open_menu(0);
    h.click_row(kFileRows, "New            Ctrl+N");
    EXPECT_FALSE(h.app.pending_action.has_value());
    EXPECT_TRUE(h.fixture.track().notes.empty());
}

TEST(MenuBar, CutCountsNotes) {
    struct Case {
        std::set<size_t> selection;
        const char* status;
    };
    // One note and several take different wording, so both are tried. The single one is the middle
    // note, index 1.
    for (const Case& c : {Case{{1}, "Cut 1 note"}, Case{{0, 1, 2}, "Cut 3 notes"}}) {
        MenuHarness h;
        h.frame();
        h.fixture.track().notes = {note_at(0, 480), note_at(480, 480), note_at(960, 480)};
        h.app.selected_notes = c.selection;
        h.open_menu(1);
        h.click_row(kEditRows, "Cut            Ctrl+X");
        EXPECT_FALSE(h.open());
        EXPECT_EQ(h.app.status_text, c.status);
        // Cut notes move from the track to the clipboard: with one selected, two stay and one is
        // on the clipboard; with all three, none stay.
        EXPECT_EQ(h.fixture.track().notes.size(), 3 - c.selection.size());
        EXPECT_EQ(h.app.note_clipboard.size(), c.selection.size());
    }
}

TEST(MenuBar, DisabledEditItemsDoNothingAndKeepTheMenuOpen) {
    // Edit lyric needs exactly one note: with none or two selected the click
    // neither opens the editor nor closes the menu.
    for (const std::set<size_t>& selection : {std::set<size_t>{}, std::set<size_t>{0, 1}}) {
        MenuHarness h;
        h.frame();
        // Writing the notes straight into the track records no undo step, which the Undo check
        // below relies on.
        h.fixture.track().notes = {note_at(0, 480), note_at(480, 480)};
        h.app.selected_notes = selection;
        h.open_menu(1);
        h.click_row(kEditRows, "Edit lyric     F2");
        EXPECT_TRUE(h.open());
        EXPECT_EQ(h.app.roll_edit.editor.mode, kEditorClosed);
        // Undo is disabled with an empty history.
        h.click_row(kEditRows, "Undo           Ctrl+Z");
        // The same open menu takes this second click, so neither disabled row has closed it.
        EXPECT_TRUE(h.open());
    }
}

TEST(MenuBar, EditLyricAndPhonemesOpenTheInlineEditor) {
    struct Case {
        const char* label;
        uint8_t mode;
    };
    for (const Case& c : {Case{"Edit lyric     F2", kEditorLyric}, Case{"Edit phonemes  Shift+F2", kEditorPhonemes}}) {
        MenuHarness h;
        h.frame();
        h.fixture.track().notes = {note_at(0, 480), NoteData::from_lyric("ka", 480, 480, 62)};
        h.app.selected_notes = {1};
        // Text left from an earlier edit, which opening the editor has to replace with the note's
        // own.
        h.app.roll_edit.editor.text = "half typed";
        h.open_menu(1);
        h.click_row(kEditRows, c.label);
        EXPECT_FALSE(h.open());
        EXPECT_EQ(h.app.roll_edit.editor.mode, c.mode);
        // The editor is tied to the selected note by its index in the track, here the second note.
        EXPECT_EQ(h.app.roll_edit.editor.note, 1u);
        EXPECT_TRUE(h.app.roll_edit.editor.focus);
        // The phoneme text is worked out from the note itself, so the test does not depend on how
        // "ka" is turned into phonemes.
        const std::string want =
            c.mode == kEditorLyric ? std::string("ka") : note_phoneme_text(h.fixture.track().notes[1]);
        EXPECT_EQ(h.app.roll_edit.editor.text, want);
    }
}

TEST(MenuBar, SelectAllOnAnEmptyTrackLeavesNothingSelected) {
    MenuHarness h;
    h.frame();
    h.fixture.track().notes.clear();
    h.open_menu(1);
    h.click_row(kEditRows, "Select all     Ctrl+A");
    // The row is enabled even without notes: the click closes the menu, which a disabled row would
    // not do.
    EXPECT_FALSE(h.open());
    EXPECT_TRUE(h.app.selected_notes.empty());
    // The same click with two notes selects both, which proves that the empty result above did not
    // come from a missed row.
    h.fixture.track().notes = {note_at(0, 480), note_at(480, 480)};
    h.open_menu(1);
    h.click_row(kEditRows, "Select all     Ctrl+A");
    EXPECT_EQ(h.app.selected_notes, (std::set<size_t>{0, 1}));
}

TEST(MenuBar, ExportOfANeverSavedProjectHasNoFolder) {
    MenuHarness h;
    h.frame();
    // Without a path the dialog keeps the folder it had; with one it gets
    // the project's folder.
    h.app.project_path.reset();
    // Remembered rather than assumed empty, so the check holds whatever folder the dialog starts
    // with.
    const std::string before = h.app.export_dialog.folder;
    h.open_menu(0);
    h.click_row(kFileRows, "Export audio...  Ctrl+E");
    EXPECT_FALSE(h.open());
    EXPECT_TRUE(h.app.export_dialog.open);
    EXPECT_EQ(h.app.export_dialog.folder, before);
    // Closed by hand, so that the check after the second click shows that this click opened it.
    h.app.export_dialog.open = false;
    h.app.project_path = std::filesystem::path("/songs/a/song.json");
    h.open_menu(0);
    h.click_row(kFileRows, "Export audio...  Ctrl+E");
    EXPECT_TRUE(h.app.export_dialog.open);
    // Compared as paths, so that a different spelling of the separators does not matter.
    EXPECT_EQ(std::filesystem::path(h.app.export_dialog.folder), std::filesystem::path("/songs/a"));
}

TEST(MenuBar, GoToStartMovesTheCursor) {
    MenuHarness h;
    h.frame();
    // Starts away from zero, so that the move to the start can be seen.
    h.app.cursor_time = 3.5;
    h.open_menu(2);
    // Only the rows down to the clicked one are needed, because only those above it count towards
    // its position.
    h.click_row({"Play           Space", "Go to start    Home"}, "Go to start    Home");
    EXPECT_FALSE(h.open());
    EXPECT_EQ(h.app.cursor_time, 0.0);
    // Setting the time alone is not enough: the move is also flagged.
    EXPECT_TRUE(h.app.cursor_moved);
}

TEST(MenuBar, AboutRaisesTheWindow) {
    MenuHarness h;
    h.frame();
    h.open_menu(3);
    h.click_row({"About Tessaryn"}, "About Tessaryn");
    EXPECT_FALSE(h.open());
    EXPECT_TRUE(h.app.about_open);
}

// The menu bar alone, driven by the test user: rows are found by their records.
struct MenuUser {
    // The order of these members matters: the test user holds the window and a callback that draws
    // through app, so both have to exist before it.
    AppWithHost fixture;
    App& app = fixture.app;
    ui::HeadlessWindow window;
    shell_test::TestUser user{window, [this](ui::Frame& f) {
                                  ImGui::SetNextWindowPos(ImVec2(0, 0));
                                  ImGui::SetNextWindowSize(ImVec2(600, 40));
                                  ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
                                  draw_menu_bar(app, f);
                                  ImGui::End();
                                  // A playback asks for frame after frame in the App; so does this bar.
                                  if (app.playback) f.repaint.request();
                              }};
    // Draws until the bar is at rest, so that the titles have been recorded before a test looks
    // for one.
    MenuUser() { EXPECT_TRUE(user.settle()); }
    // Looks at the popup stack alone, so a popup counts as open even before its window has been
    // drawn.
    bool open() const { return !GImGui->OpenPopupStack.empty(); }
};

TEST(MenuBar, ExportWhileAJobRunsOnlyClosesTheMenu) {
    MenuUser m;
    auto [sender, receiver] = make_export_channel();
    // A receiver in progress_rx is what marks an export as running; no real job is started.
    m.app.export_dialog.progress_rx.emplace(std::move(receiver));
    m.user.click("File");
    ASSERT_TRUE(m.open());
    // The row stays in the menu during a job, so the click below does reach it.
    ASSERT_TRUE(m.user.find("Export audio...  Ctrl+E"));
    m.user.click("Export audio...  Ctrl+E");
    EXPECT_FALSE(m.open());
    EXPECT_FALSE(m.app.export_dialog.open);
    // Once the job is over the row opens the export window again.
    m.app.export_dialog.progress_rx.reset();
    m.user.click("File");
    m.user.click("Export audio...  Ctrl+E");
    EXPECT_TRUE(m.app.export_dialog.open);
}

TEST(MenuBar, ThePlayRowFollowsThePlaybackWhileTheMenuIsOpen) {
    MenuUser m;
    // A hundred times as long as the other tests' notes, so that the playback does not run out
    // while the menu is being checked.
    m.fixture.track().notes = {note_at(0, 48000)};
    m.user.click("Transport");
    ASSERT_TRUE(m.open());
    EXPECT_TRUE(m.user.find("Play           Space"));
    EXPECT_FALSE(m.user.find("Stop           Space"));
    // Started elsewhere (Space), the open menu shows Stop at the next frame.
    ASSERT_TRUE(m.app.play_from(0.0)) << m.app.status_text;
    // A single frame without any input: the label has to change because the menu reads the
    // playback state each time it is drawn.
    m.user.frame();
    EXPECT_TRUE(m.open());
    EXPECT_TRUE(m.user.find("Stop           Space"));
    EXPECT_FALSE(m.user.find("Play           Space"));
    m.user.click("Stop           Space");
    EXPECT_FALSE(m.app.playback);
    EXPECT_FALSE(m.open());
    // After the stop the label must have turned back, and clicking it has to start the playback
    // from the menu itself.
    m.user.click("Transport");
    EXPECT_TRUE(m.user.find("Play           Space"));
    m.user.click("Play           Space");
    EXPECT_TRUE(m.app.playback);
}

}  // namespace
