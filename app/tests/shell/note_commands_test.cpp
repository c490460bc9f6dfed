// The note clipboard, the edit commands and the keyboard shortcuts on an App:
// messages, undo entries only where something changed, the paste position,
// the matching rule of shortcuts and the gate that keeps them off while
// typing.
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "model/project_file.h"
#include "shell/shortcuts.h"

namespace {

using shell_test::AppWithHost;
using shell_test::note_at;
using ui::KeyEvent;
using ui::ModAlt;
using ui::ModCtrl;
using ui::ModNone;
using ui::ModShift;

// Copying keeps the order of the selection indices, not of time: the note at 1440 stays first.
// Ticks are stored relative to the earliest copied note, so 1440 and 960 become 480 and 0, with
// 960 kept apart as the place they came from.
TEST(NoteCommands, CopyStoresTicksFromTheEarliestAndPastesBack) {
    AppWithHost t;
    t.track().notes = {note_at(1440, 240), note_at(960, 480)};
    t.app.selected_notes = {0, 1, 7};  // 7 is stale and skipped
    ASSERT_TRUE(t.app.copy_notes());
    ASSERT_EQ(t.app.note_clipboard.size(), 2u);
    EXPECT_EQ(t.app.note_clipboard[0].tick, 480.0);
    EXPECT_EQ(t.app.note_clipboard[1].tick, 0.0);
    EXPECT_EQ(t.app.note_clipboard_from, 960.0);
    // Copying only raises this flag; the text for the system clipboard is written later by
    // clipboard_text_step.
    EXPECT_TRUE(t.app.clipboard_text_pending);
    EXPECT_EQ(t.app.status_text, "Copied 2 notes");
    EXPECT_TRUE(t.app.undo_history.undo.empty());

    // With this setting off the paste starts at note_clipboard_from instead of the cursor: 960 +
    // 480 = 1440 and 960 + 0 = 960.
    t.app.settings.paste_at_cursor = false;
    t.app.paste_notes();
    ASSERT_EQ(t.track().notes.size(), 4u);
    EXPECT_EQ(t.track().notes[2].tick, 1440.0);
    EXPECT_EQ(t.track().notes[3].tick, 960.0);
    // Pasted notes are appended behind the two originals, and the selection moves from the
    // originals to the new indices.
    EXPECT_EQ(t.app.selected_notes, (std::set<size_t>{2, 3}));
    EXPECT_EQ(t.app.status_text, "Pasted 2 notes");
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    // The cursor stands at the end of the last-ending pasted note: 1680 ticks.
    EXPECT_DOUBLE_EQ(t.app.cursor_time, 1680.0 / 960.0);
}

// The budget counts the notes of the whole project, not of the current track. A refused paste or
// split must leave notes, undo history, changed flag and selection as they were.
TEST(NoteCommands, PasteOrSplitBeyondTheProjectNoteBudgetChangesNothing) {
    AppWithHost t;
    t.track().notes = {note_at(0, 960), note_at(960, 480)};
    t.app.selected_notes = {0, 1};
    ASSERT_TRUE(t.app.copy_notes());
    // A second track fills the project up to one note below what a file holds.
    t.app.project.tracks.push_back(TrackData::new_default("Track 2"));
    // With the two notes of the first track this makes kMaxProjectNotes - 1, so pasting two would
    // end one over the limit: 999,999 + 2 = 1,000,001.
    t.app.project.tracks[1].notes.resize(kMaxProjectNotes - 3);
    // Cleared here so that the check below can only see a change made by the paste.
    t.app.changed = false;
    t.app.paste_notes();
    EXPECT_EQ(t.app.status_text,
              "Not pasted: the project would have 1,000,001 notes, and a project holds at most 1,000,000");
    EXPECT_EQ(t.track().notes.size(), 2u);
    EXPECT_EQ(count_project_notes(t.app.project), kMaxProjectNotes - 1);
    EXPECT_TRUE(t.app.undo_history.undo.empty());
    EXPECT_FALSE(t.app.changed);
    EXPECT_EQ(t.app.selected_notes, (std::set<size_t>{0, 1}));

    // One note more still fits; splitting a note then would pass the budget.
    t.app.project.tracks[1].notes.push_back(NoteData{});
    // Tick 480 is the middle of a note that runs from 0 to 960, so the split point itself is valid
    // and only the budget can refuse it. A split adds one note to the 1,000,000 already there.
    t.app.run_note_command(NoteCommand{NoteCommandTag::Split, 0, 480.0});
    EXPECT_EQ(t.app.status_text,
              "Not split: the project would have 1,000,001 notes, and a project holds at most 1,000,000");
    EXPECT_EQ(t.track().notes.size(), 2u);
    EXPECT_TRUE(t.app.undo_history.undo.empty());
}

// An empty selection makes copy_notes return false before it touches anything: the earlier
// clipboard, the status text and the pending flag stay as they were.
TEST(NoteCommands, CopyWithNothingSelectedKeepsTheOldClipboard) {
    AppWithHost t;
    t.track().notes = {note_at(0, 480)};
    t.app.note_clipboard = {note_at(0, 10)};
    t.app.status_text = "before";
    EXPECT_FALSE(t.app.copy_notes());
    EXPECT_EQ(t.app.note_clipboard.size(), 1u);
    EXPECT_EQ(t.app.status_text, "before");
    EXPECT_FALSE(t.app.clipboard_text_pending);
}

// The cursor is turned from seconds into ticks and then put on the grid. At index 0, a step of 480
// ticks, 700 / 480 is about 1.46 and gives 480; at index 4 the grid is off and 130 stays 130.
TEST(NoteCommands, PasteAtTheCursorRoundsToTheGrid) {
    struct Case {
        double cursor_tick;
        size_t snap_index;
        double expected;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{130, 2, 120}, Case{130, 4, 130}, Case{700, 0, 480}}) {
        AppWithHost t;
        // The clipboard note sits at relative tick 0, so the tick after pasting is exactly the
        // rounded cursor position.
        t.app.note_clipboard = {note_at(0, 100)};
        // A group id belongs to the place the note was copied from, so a pasted note must come out
        // without one.
        t.app.note_clipboard[0].group = 3;
        // 960 ticks make one second here. The way through seconds and back can leave a tiny
        // rounding error, hence the tolerance in the comparison below.
        t.app.cursor_time = c.cursor_tick / 960.0;
        t.app.snap_index = c.snap_index;
        t.app.paste_notes();
        ASSERT_EQ(t.track().notes.size(), 1u);
        EXPECT_NEAR(t.track().notes[0].tick, c.expected, 1e-9) << c.cursor_tick << " at grid " << c.snap_index;
        EXPECT_FALSE(t.track().notes[0].group.has_value());
    }
    AppWithHost empty;
    empty.app.paste_notes();
    EXPECT_EQ(empty.app.status_text, "Nothing to paste: select notes and press Ctrl+C first");
    EXPECT_TRUE(empty.app.undo_history.undo.empty());
}

// A cut copies and deletes but records a single undo entry, so one undo brings back the three
// notes. The clipboard is not part of the undo history and survives it.
TEST(NoteCommands, CutIsOneUndoEntryAndUndoKeepsTheClipboard) {
    AppWithHost t;
    t.track().notes = {note_at(0, 480), note_at(480, 480), note_at(960, 480), note_at(1440, 480)};
    // The indices have a gap on purpose: removing note 0 must not shift the meaning of 2 and 3.
    // Only the note at tick 480 may remain.
    t.app.selected_notes = {0, 2, 3};
    t.app.cut_notes();
    EXPECT_EQ(t.app.status_text, "Cut 3 notes");
    ASSERT_EQ(t.track().notes.size(), 1u);
    EXPECT_EQ(t.track().notes[0].tick, 480.0);
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    t.app.undo();
    EXPECT_EQ(t.track().notes.size(), 4u);
    EXPECT_EQ(t.app.note_clipboard.size(), 3u);
}

TEST(NoteCommands, MessagesAndRefusals) {
    AppWithHost t;
    t.track().notes = {note_at(0, 480, 100), note_at(480, 480)};
    // The status text is cleared before each command, so an empty result means that the command
    // said nothing, not that an older message was left standing.
    auto run = [&](NoteCommand c) {
        t.app.status_text.clear();
        t.app.run_note_command(c);
        return t.app.status_text;
    };
    t.app.selected_notes = {0};
    // Tick 0.5 lies inside the note but too close to its start to split there.
    EXPECT_EQ(run({.tag = NoteCommandTag::Split, .note = 0, .tick = 0.5}),
              "Right-click inside a note, away from its edges, to split it there");
    // Pitch 100 plus 12 gives 112, above C8, which is 108 when 60 is middle C. The move is refused
    // as a whole, not clamped.
    EXPECT_EQ(run({.tag = NoteCommandTag::Transpose, .semitones = 12}),
              "That would move notes off the keyboard (C0 to C8)");
    EXPECT_EQ(run({.tag = NoteCommandTag::Merge}), "");  // one note: nothing, silently
    EXPECT_TRUE(t.app.undo_history.undo.empty());
    EXPECT_FALSE(t.app.changed);

    // Without a selection Transpose stays silent, while the lyrics and group commands explain what
    // to select.
    t.app.selected_notes.clear();
    EXPECT_EQ(run({.tag = NoteCommandTag::Transpose, .semitones = 12}), "");
    EXPECT_EQ(run({.tag = NoteCommandTag::InsertLyrics}), "Select the note to start from (or several notes) first");
    EXPECT_FALSE(t.app.insert_lyrics_dialog.has_value());
    EXPECT_EQ(run({.tag = NoteCommandTag::Group}), "Select the notes to group first");
    EXPECT_EQ(run({.tag = NoteCommandTag::Ungroup}), "The selected notes are not in a group");
    t.app.selected_notes = {1};
    EXPECT_EQ(run({.tag = NoteCommandTag::InsertLyrics}), "");
    // The dialog counts as open when the optional holds a value, even an empty string. Opening it
    // edits nothing, so it adds no undo entry.
    EXPECT_EQ(t.app.insert_lyrics_dialog, std::string());
    EXPECT_TRUE(t.app.undo_history.undo.empty());
}

// Indices change with both commands, so each must set the selection itself: Merge selects the
// joined note of 480 + 480 = 960 ticks, and Split clears the selection.
TEST(NoteCommands, SplitSelectsNothingAndMergeSelectsTheResult) {
    AppWithHost t;
    t.track().notes = {note_at(0, 480), note_at(480, 480)};
    t.app.selected_notes = {0, 1};
    t.app.run_note_command({.tag = NoteCommandTag::Merge});
    ASSERT_EQ(t.track().notes.size(), 1u);
    EXPECT_EQ(t.track().notes[0].len, 960.0);
    EXPECT_EQ(t.app.selected_notes, std::set<size_t>{0});
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    EXPECT_TRUE(t.app.changed);
    t.app.run_note_command({.tag = NoteCommandTag::Split, .note = 0, .tick = 240});
    EXPECT_EQ(t.track().notes.size(), 2u);
    EXPECT_TRUE(t.app.selected_notes.empty());
    EXPECT_EQ(t.app.undo_history.undo.size(), 2u);
}

TEST(NoteCommands, SnapToGrid) {
    AppWithHost t;
    // The first note is both off the grid and shorter than a step; the second already fits and
    // must not change.
    t.track().notes = {note_at(500, 10), note_at(480, 480)};
    t.app.selected_notes = {0, 1};
    t.app.snap_index = 4;  // "Off"
    t.app.run_note_command({.tag = NoteCommandTag::SnapToGrid});
    EXPECT_EQ(t.track().notes[0].tick, 500.0);
    EXPECT_TRUE(t.app.undo_history.undo.empty());
    t.app.snap_index = 0;  // "1/4"
    t.app.run_note_command({.tag = NoteCommandTag::SnapToGrid});
    // Tick 500 goes to the nearest multiple of 480. The length of 10 would round to zero, so it is
    // raised to one full step of 480.
    EXPECT_EQ(t.track().notes[0].tick, 480.0);
    EXPECT_EQ(t.track().notes[0].len, 480.0);
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    // Already on the grid: no change, no undo.
    t.app.run_note_command({.tag = NoteCommandTag::SnapToGrid});
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
}

// The note covers 100 to 200, so the cleared range is 92.5 to 207.5 with both ends included. The
// points at 92.5 and 207.5 go, while those at 92.0 and 208.0 stay.
TEST(NoteCommands, ResetDrawnPitchKeepsPointsBeyondSevenAndAHalfTicks) {
    AppWithHost t;
    t.track().notes = {note_at(100, 100)};
    t.track().curves.lane(LaneKind::Pitch) = {{92.0, 1}, {92.5, 2}, {150, 3}, {207.5, 4}, {208.0, 5}};
    t.app.selected_notes = {0};
    t.app.run_note_command({.tag = NoteCommandTag::ResetDrawnPitch});
    EXPECT_EQ(t.track().curves.lane(LaneKind::Pitch), (Lane{{92.0, 1}, {208.0, 5}}));
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    // Nothing left to remove, and notes without styles: no entries.
    t.app.run_note_command({.tag = NoteCommandTag::ResetDrawnPitch});
    t.app.run_note_command({.tag = NoteCommandTag::ResetNoteSettings});
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
}

TEST(NoteCommands, ShiftLyricsFillsBlankSettingWithA) {
    AppWithHost t;
    t.track().notes = {NoteData::from_lyric("x", 0, 480, 60), NoteData::from_lyric("y", 480, 480, 60)};
    // Spaces alone count as blank, just like an empty setting, and the first note then gets "a".
    // Shifting forward moves "x" to the second note and drops "y" off the end of the selection.
    t.app.settings.default_lyric = "   ";
    t.app.selected_notes = {0, 1};
    t.app.run_note_command({.tag = NoteCommandTag::ShiftLyrics, .forward = true});
    EXPECT_EQ(t.track().notes[0].lyric, "a");
    EXPECT_EQ(t.track().notes[1].lyric, "x");
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
}

TEST(NoteCommands, GroupAndUngroup) {
    AppWithHost t;
    TrackData& tr = t.track();
    tr.notes = {note_at(0, 480), note_at(480, 480), note_at(960, 480), note_at(1440, 480)};
    tr.notes[0].group = 1;
    tr.notes[1].group = 2;
    tr.groups = {Group{1, "Group 1", {}}, Group{2, "Group 2", {}}};
    t.app.selected_notes = {2, 3};
    t.app.group_notes();
    EXPECT_EQ(t.app.status_text, "Grouped 2 notes. Drag the group's tab to move it");
    ASSERT_EQ(t.track().groups.size(), 3u);
    // The new id is one above the highest in use, 2 + 1 = 3, and the name follows from it.
    EXPECT_EQ(t.track().groups[2].id, 3u);
    EXPECT_EQ(t.track().groups[2].name, "Group 3");
    // Note 0 is the only member of group 1, so ungrouping it removes the group's entry as well and
    // leaves two.
    t.app.selected_notes = {0};
    t.app.ungroup_notes();
    EXPECT_EQ(t.app.status_text, "Ungrouped");
    EXPECT_EQ(t.track().groups.size(), 2u);
    EXPECT_EQ(t.app.undo_history.undo.size(), 2u);
    // Deleting every note of a group keeps the group.
    t.app.selected_notes = {1};
    t.app.delete_notes();
    EXPECT_EQ(t.track().groups.size(), 2u);
}

// A track index beyond the list must stop each of these commands before its own checks. Paste, for
// example, has an empty clipboard here and still must not replace the status text with its hint.
TEST(NoteCommands, NoTrackDoesNothing) {
    AppWithHost t;
    t.app.current_track = 5;
    t.app.selected_notes = {0};
    t.app.status_text = "kept";
    for (NoteCommandTag tag : {NoteCommandTag::Group, NoteCommandTag::Ungroup, NoteCommandTag::InsertLyrics,
                               NoteCommandTag::Transpose, NoteCommandTag::Paste, NoteCommandTag::Copy})
        t.app.run_note_command({.tag = tag, .semitones = 1});
    EXPECT_EQ(t.app.status_text, "kept");
    EXPECT_TRUE(t.app.undo_history.undo.empty());
}

// ---------------------------------------------------------------- shortcuts

TEST(Shortcuts, MatchingRule) {
    struct Case {
        Shortcut shortcut;
        unsigned held;
        bool matches;
    };
    // Modifiers that the shortcut asks for must be held. Extra Shift or Alt is ignored, but extra
    // Ctrl blocks a shortcut that does not name it.
    const Case cases[] = {
        {{ModCtrl | ModShift, SDLK_z}, ModCtrl | ModShift, true},
        {{ModCtrl, SDLK_z}, ModCtrl | ModShift, true},  // so Shift forms are tried first
        {{ModCtrl | ModShift, SDLK_z}, ModCtrl, false},
        {{ModCtrl, SDLK_z}, ModNone, false},
        {{ModNone, SDLK_UP}, ModAlt, true},
        {{ModNone, SDLK_UP}, ModShift, true},
        {{ModNone, SDLK_SPACE}, ModCtrl, false},
        {{ModNone, SDLK_1}, ModCtrl | ModShift, false},
        {{ModNone, SDLK_1}, ModAlt | ModShift, true},
        {{ModCtrl, SDLK_c}, ModCtrl | ModAlt, true},
        {{ModAlt, SDLK_c}, ModNone, false},
    };
    // The event carries the shortcut's own key, so only the modifiers decide in this loop; a
    // differing key is tested after it.
    for (const Case& c : cases) {
        EXPECT_EQ(shortcut_matches(c.shortcut, KeyEvent{c.shortcut.key, c.held}), c.matches)
            << c.shortcut.key << " needs " << c.shortcut.mods << " held " << c.held;
    }
    EXPECT_FALSE(shortcut_matches({ModNone, SDLK_a}, KeyEvent{SDLK_b, ModNone}));
}

// Presses are marked as consumed and stay in the list. One call takes the first press and its
// auto-repeat together, so a second call finds nothing and returns false.
TEST(Shortcuts, ConsumeTakesEveryMatchingPressAndLeavesOthers) {
    std::vector<KeyEvent> keys = {{SDLK_UP, ModNone, false}, {SDLK_UP, ModNone, true}, {SDLK_DOWN, ModNone}};
    EXPECT_TRUE(consume_key(keys, ModNone, SDLK_UP));
    EXPECT_TRUE(keys[0].consumed && keys[1].consumed);
    EXPECT_FALSE(keys[2].consumed);
    EXPECT_FALSE(consume_key(keys, ModNone, SDLK_UP));
}

struct ShortcutCase {
    std::vector<KeyEvent> keys;
    const char* what;
};

TEST(Shortcuts, TableRows) {
    AppWithHost t;
    App& a = t.app;
    t.track().notes = {note_at(0, 480, 60), note_at(480, 480, 62)};
    // Sends one key press through the whole shortcut table, outside a text field, and tells
    // whether some row took it.
    auto press = [&](SDL_Keycode key, unsigned mods, bool repeat = false) {
        std::vector<KeyEvent> keys = {{key, mods, repeat}};
        run_shortcuts(a, keys, false);
        return keys[0].consumed;
    };
    a.selected_notes = {0};
    EXPECT_TRUE(press(SDLK_UP, ModAlt));
    EXPECT_EQ(t.track().notes[0].pitch, 61.0);
    // Shift+Up also matches the plain Up row, so the octave row has to be tried first: 61 + 12 =
    // 73 rather than 62.
    EXPECT_TRUE(press(SDLK_UP, ModShift));
    EXPECT_EQ(t.track().notes[0].pitch, 73.0);
    EXPECT_TRUE(press(SDLK_DOWN, ModNone, true));  // auto-repeat acts again
    EXPECT_EQ(t.track().notes[0].pitch, 72.0);
    EXPECT_EQ(a.undo_history.undo.size(), 3u);
    // The redo row takes the press even when it can do nothing. Otherwise it would fall through to
    // Ctrl+Z, which matches with Shift held too, and undo a step.
    EXPECT_TRUE(press(SDLK_z, ModCtrl | ModShift));  // redo with nothing to redo: no undo
    EXPECT_EQ(a.undo_history.undo.size(), 3u);
    EXPECT_TRUE(press(SDLK_z, ModCtrl));
    EXPECT_EQ(t.track().notes[0].pitch, 73.0);
    EXPECT_TRUE(press(SDLK_z, ModCtrl | ModShift));
    EXPECT_EQ(t.track().notes[0].pitch, 72.0);
    EXPECT_TRUE(press(SDLK_y, ModCtrl));  // nothing left to redo
    EXPECT_EQ(t.track().notes[0].pitch, 72.0);

    // Without a selection the arrows reach the widgets.
    a.selected_notes.clear();
    EXPECT_FALSE(press(SDLK_UP, ModNone));

    EXPECT_TRUE(press(SDLK_a, ModCtrl));
    EXPECT_EQ(a.selected_notes, (std::set<size_t>{0, 1}));
    EXPECT_TRUE(press(SDLK_g, ModCtrl));
    EXPECT_EQ(t.track().groups.size(), 1u);
    EXPECT_TRUE(press(SDLK_g, ModCtrl | ModShift));  // ungroups, does not group again
    EXPECT_TRUE(t.track().groups.empty());
    EXPECT_EQ(a.status_text, "Ungrouped");

    // Rows 12 to 19 do not fire with Ctrl held.
    a.tool = Tool::Pencil;
    EXPECT_FALSE(press(SDLK_1, ModCtrl));
    EXPECT_EQ(a.tool, Tool::Pencil);
    EXPECT_TRUE(press(SDLK_1, ModShift));
    EXPECT_EQ(a.tool, Tool::Select);
    EXPECT_TRUE(press(SDLK_4, ModNone));
    EXPECT_EQ(a.tool, Tool::Split);
    // 5 with a tool other than Pencil or Eraser: Pitch and the Pencil; again: Notes, Pencil kept.
    EXPECT_TRUE(press(SDLK_5, ModNone));
    EXPECT_EQ(a.edit_layer, EditLayer::Pitch);
    EXPECT_EQ(a.tool, Tool::Pencil);
    EXPECT_TRUE(press(SDLK_5, ModNone));
    EXPECT_EQ(a.edit_layer, EditLayer::Notes);
    EXPECT_EQ(a.tool, Tool::Pencil);

    a.cursor_time = 3.0;
    EXPECT_TRUE(press(SDLK_HOME, ModNone));
    EXPECT_EQ(a.cursor_time, 0.0);
    // Moving the cursor by key also raises this flag, besides setting the time.
    EXPECT_TRUE(a.cursor_moved);

    // Without a loop range the key is still taken and answers with a hint. With Ctrl held the same
    // key belongs to another row, which opens the lyrics dialog.
    EXPECT_TRUE(press(SDLK_l, ModNone));
    EXPECT_EQ(a.status_text, "Mark a loop first: Shift+drag on the ruler above the piano roll");
    a.selected_notes = {0};
    EXPECT_TRUE(press(SDLK_l, ModCtrl));
    EXPECT_TRUE(a.insert_lyrics_dialog.has_value());
}

// Three presses arrive in one frame. The order of the rows decides, not the order of the list: Cut
// runs once and takes the Copy press as well, then Paste finds the cut note on the clipboard.
TEST(Shortcuts, CutWinsOverCopyAndPasteFollows) {
    AppWithHost t;
    App& a = t.app;
    t.track().notes = {note_at(0, 480), note_at(480, 480)};
    a.selected_notes = {1};
    a.cursor_time = 2.0;
    std::vector<KeyEvent> keys = {{SDLK_c, ModCtrl}, {SDLK_CUT, ModNone}, {SDLK_v, ModCtrl}};
    run_shortcuts(a, keys, false);
    for (const KeyEvent& k : keys) EXPECT_TRUE(k.consumed);
    // Cut once (not copied as well), then pasted at the cursor.
    ASSERT_EQ(t.track().notes.size(), 2u);
    // The cursor at 2.0 seconds gives 2 * 960 = 1920. Cut and Paste record one undo entry each.
    EXPECT_EQ(t.track().notes[1].tick, 1920.0);
    EXPECT_EQ(a.status_text, "Pasted 1 note");
    EXPECT_EQ(a.undo_history.undo.size(), 2u);
}

TEST(Shortcuts, TheGate) {
    AppWithHost t;
    App& a = t.app;
    // Space serves as the probe: it stays unconsumed as long as something holds the shortcuts
    // back.
    auto space_taken = [&](bool text_field) {
        std::vector<KeyEvent> keys = {{SDLK_SPACE, ModNone}};
        run_shortcuts(a, keys, text_field);
        return keys[0].consumed;
    };
    // Space in a text field types: the block does not run.
    EXPECT_FALSE(space_taken(true));
    // Each blocking state is set alone and undone before the next, so every refusal has one cause.
    // An inline editor in mode 0 blocks; mode 2 does not.
    a.roll_edit.editor.mode = 0;
    EXPECT_FALSE(space_taken(false));
    a.roll_edit.editor.mode = 2;
    a.insert_lyrics_dialog = std::string();
    EXPECT_FALSE(space_taken(false));
    a.insert_lyrics_dialog.reset();
    a.pending_action = PendingAction::Open;
    EXPECT_FALSE(space_taken(false));
    a.pending_action.reset();
    a.start_window_open = true;
    EXPECT_FALSE(space_taken(false));
    a.start_window_open = false;
    a.export_dialog.open = true;
    EXPECT_FALSE(space_taken(false));
    a.export_dialog.open = false;
    // With each blocker removed the key gets through, which shows that the refusals above came
    // from those states.
    EXPECT_TRUE(space_taken(false));  // an empty song: the player's refusal
    EXPECT_EQ(a.status_text, "Nothing to play from here");
}

// The first step writes the text and clears the flag; the second finds the flag down and writes
// nothing. The number in the text is the size of the note clipboard.
TEST(Shortcuts, ClipboardTextIsWrittenOncePerCopy) {
    AppWithHost t;
    std::vector<std::string> written;
    // The callback captures nothing, so it can be passed as a plain function pointer; a static
    // variable is how it still reaches the local list.
    static std::vector<std::string>* sink = nullptr;
    sink = &written;
    auto set = [](const char* text) { sink->emplace_back(text); };
    t.app.note_clipboard = {note_at(0, 1), note_at(1, 1), note_at(2, 1)};
    t.app.clipboard_text_pending = true;
    clipboard_text_step(t.app, set);
    clipboard_text_step(t.app, set);
    EXPECT_EQ(written, std::vector<std::string>{"Tessaryn: 3 copied notes"});
    EXPECT_FALSE(t.app.clipboard_text_pending);
    // The static pointer outlives this test while the list does not, so it is reset before it
    // would dangle.
    sink = nullptr;
}

}  // namespace
