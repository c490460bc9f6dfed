// The shortcut block. Rows are tested in a fixed order, and a row marked as an
// alternative of the one before it is tried only when that one did not match:
// Shift forms come first, because a plain shortcut also matches with Shift
// held.
#include "shell/shortcuts.h"

#include <SDL2/SDL_clipboard.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "shell/app.h"
#include "tracks/track_controls.h"
#include "ui/frame.h"

using ui::ModAlt;
using ui::ModCtrl;
using ui::ModNone;
using ui::ModShift;

// Alt and Shift are tested one way only, Ctrl both ways. A press of Ctrl+Shift+Z therefore matches
// a row for Ctrl+Z as well as one for Ctrl+Shift+Z, while a row for plain L refuses Ctrl+L.
bool shortcut_matches(const Shortcut& shortcut, const ui::KeyEvent& press) {
    if (press.key != shortcut.key) return false;
    if ((shortcut.mods & ModAlt) && !(press.mods & ModAlt)) return false;
    if ((shortcut.mods & ModShift) && !(press.mods & ModShift)) return false;
    const bool ctrl_needed = (shortcut.mods & ModCtrl) != 0;
    const bool ctrl_held = (press.mods & ModCtrl) != 0;
    return ctrl_needed == ctrl_held;
}

bool consume_shortcut(std::vector<ui::KeyEvent>& keys, const Shortcut& shortcut) {
    bool matched = false;
    for (ui::KeyEvent& k : keys) {
        // A press taken by an earlier row is skipped, so it cannot start a second action. The loop
        // goes on after a match: two presses of one key in the same frame are both consumed but
        // give a single true, hence one action.
        if (k.consumed || !shortcut_matches(shortcut, k)) continue;
        k.consumed = true;
        matched = true;
    }
    return matched;
}

bool consume_key(std::vector<ui::KeyEvent>& keys, unsigned mods, SDL_Keycode key) {
    return consume_shortcut(keys, Shortcut{mods, key});
}

ClipboardEvents clipboard_events(const std::vector<ui::KeyEvent>& keys) {
    ClipboardEvents e;
    for (const ui::KeyEvent& k : keys) {
        e.copy = e.copy || k.key == SDLK_COPY;
        e.cut = e.cut || k.key == SDLK_CUT;
        e.paste = e.paste || k.key == SDLK_PASTE;
    }
    return e;
}

bool no_widget_focused() {
    if (!ImGui::GetCurrentContext()) return true;
    // ActiveId is 0 while no ImGui item is held or being edited. The knob is asked separately, so
    // either kind of holder keeps the arrow keys from transposing notes.
    return GImGui->ActiveId == 0 && !ImGui::GetIO().WantTextInput && !tracks::knob_holds_keys();
}

bool escape_pressed(const std::vector<ui::KeyEvent>& keys) {
    for (const ui::KeyEvent& k : keys) {
        if (k.key == SDLK_ESCAPE) return true;
    }
    return false;
}

// Without an ImGui context this answers false, whereas no_widget_focused answers true.
bool modifier_held() { return ImGui::GetCurrentContext() && ImGui::GetIO().KeyAlt; }

ArrowKeysState arrow_keys_state(const std::vector<ui::KeyEvent>& keys) {
    ArrowKeysState s;
    for (const ui::KeyEvent& k : keys) {
        s.up_or_right = s.up_or_right || k.key == SDLK_UP || k.key == SDLK_RIGHT;
        s.down_or_left = s.down_or_left || k.key == SDLK_DOWN || k.key == SDLK_LEFT;
    }
    // Shift is the state ImGui holds now, not the modifiers stored with the presses, so it can be
    // true with no arrow pressed.
    s.shift = ImGui::GetCurrentContext() && ImGui::GetIO().KeyShift;
    return s;
}

bool modal_window_open(const App& app) {
    return app.pending_action || app.export_dialog.open || app.export_dialog.exporting() || app.start_window_open ||
           app.about_open || app.save_voice_dialog || app.insert_lyrics_dialog || app.my_voices_open;
}

bool shortcuts_gate_open(const App& app, bool text_field_wants_keyboard) {
    return !modal_window_open(app) && !text_field_wants_keyboard && app.roll_edit.editor.mode == 2;
}

void run_shortcuts(App& app, std::vector<ui::KeyEvent>& keys, bool text_field_wants_keyboard) {
    // With the gate closed nothing is consumed, and the widgets still find every press.
    if (!shortcuts_gate_open(app, text_field_wants_keyboard)) return;
    auto take = [&](unsigned mods, SDL_Keycode key) { return consume_key(keys, mods, key); };

    // 1. The clipboard: the events are read before any key is consumed.
    const ClipboardEvents events = clipboard_events(keys);
    // take stands left of || on purpose: it has to run, and so consume the chord, even when the
    // dedicated key already gave the answer.
    const bool copy = take(ModCtrl, SDLK_c) || events.copy;
    const bool cut = take(ModCtrl, SDLK_x) || events.cut;
    const bool paste = take(ModCtrl, SDLK_v) || events.paste;
    // The dedicated keys are consumed by hand because take would compare modifiers, and
    // clipboard_events counts them with any modifier held.
    for (SDL_Keycode k : {SDLK_COPY, SDLK_CUT, SDLK_PASTE}) {
        for (ui::KeyEvent& e : keys) {
            if (e.key == k) e.consumed = true;
        }
    }
    // Cut wins when both arrive in one frame. Paste is tested on its own and runs after them.
    if (cut)
        app.cut_notes();
    else if (copy)
        app.copy_notes();
    if (paste) app.paste_notes();

    // 2, 3.
    if (take(ModCtrl, SDLK_l)) app.run_note_command({.tag = NoteCommandTag::InsertLyrics});
    if (take(ModCtrl | ModShift, SDLK_RIGHT))
        app.run_note_command({.tag = NoteCommandTag::ShiftLyrics, .forward = true});
    else if (take(ModCtrl | ModShift, SDLK_LEFT))
        app.run_note_command({.tag = NoteCommandTag::ShiftLyrics, .forward = false});

    // 4. Transpose, only with a selection and no widget holding the keys.
    if (!app.selected_notes.empty() && no_widget_focused()) {
        // This block is skipped while a widget holds the keys, which leaves the arrow presses
        // unconsumed for that widget.
        auto transpose = [&](double semitones) {
            app.run_note_command({.tag = NoteCommandTag::Transpose, .semitones = semitones});
        };
        // The Shift rows must stay first: the plain Up row also matches Shift+Up and would move
        // the notes by 1 semitone instead of 12. At most one of the four runs in a frame.
        if (take(ModShift, SDLK_UP))
            transpose(12.0);
        else if (take(ModShift, SDLK_DOWN))
            transpose(-12.0);
        else if (take(ModNone, SDLK_UP))
            transpose(1.0);
        else if (take(ModNone, SDLK_DOWN))
            transpose(-1.0);
    }

    // 5, 6.
    if (take(ModCtrl | ModShift, SDLK_g))
        app.ungroup_notes();
    else if (take(ModCtrl, SDLK_g))
        app.group_notes();
    // Undo is last because its row would also match Ctrl+Shift+Z and turn a redo into an undo.
    if (take(ModCtrl | ModShift, SDLK_z))
        app.redo();
    else if (take(ModCtrl, SDLK_y))
        app.redo();
    else if (take(ModCtrl, SDLK_z))
        app.undo();

    // 7, 8.
    if (take(ModCtrl | ModShift, SDLK_s))
        app.save_project(true);
    else if (take(ModCtrl, SDLK_s))
        app.save_project(false);
    if (take(ModCtrl, SDLK_o)) app.run_or_ask(PendingAction::Open, nullptr);

    // 9. Export: the key is taken even while an export runs.
    if (take(ModCtrl, SDLK_e) && !app.export_dialog.exporting()) {
        // The dialog is offered the project's own folder. A project without a path, or whose path
        // is a bare file name, passes none.
        std::optional<std::filesystem::path> folder;
        if (app.project_path && app.project_path->has_parent_path()) folder = app.project_path->parent_path();
        app.export_dialog.open_for(app.project, app.project_name, folder);
    }

    // 10.
    if (take(ModCtrl, SDLK_n)) app.run_or_ask(PendingAction::New, nullptr);

    // 11 to 19.
    if (take(ModCtrl, SDLK_a)) app.select_all_notes();
    // ModNone refuses Ctrl but lets Shift and Alt through, so Shift+Space toggles play too.
    if (take(ModNone, SDLK_SPACE)) app.toggle_play();
    if (take(ModNone, SDLK_HOME)) {
        // Both fields are set together: during playback shown_position in the top bar looks at the
        // cursor only when cursor_moved is set.
        app.cursor_time = 0.0;
        app.cursor_moved = true;
    }
    if (take(ModNone, SDLK_l)) app.toggle_loop();
    if (take(ModNone, SDLK_1)) app.tool = Tool::Select;
    if (take(ModNone, SDLK_2)) app.tool = Tool::Pencil;
    if (take(ModNone, SDLK_3)) app.tool = Tool::Eraser;
    if (take(ModNone, SDLK_4)) app.tool = Tool::Split;
    // Key 5 switches between the two layers. Only Pencil and Eraser are kept on the Pitch layer,
    // so Select or Split becomes Pencil; going back to Notes leaves the tool as it is.
    if (take(ModNone, SDLK_5)) {
        if (app.edit_layer == EditLayer::Notes) {
            app.edit_layer = EditLayer::Pitch;
            if (app.tool != Tool::Pencil && app.tool != Tool::Eraser) app.tool = Tool::Pencil;
        } else {
            app.edit_layer = EditLayer::Notes;
        }
        app.roll_edit.reset();
    }
}

void run_shortcuts(App& app, ui::Frame& frame) {
    // Without an ImGui context no text field counts as wanting the keyboard.
    run_shortcuts(app, frame.keys, ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput);
}

std::string copied_notes_text(size_t count) { return fmt::format("Tessaryn: {} copied notes", count); }

void clipboard_text_step(App& app, void (*set_text)(const char*)) {
    if (!app.clipboard_text_pending) return;
    // The text is made here rather than at the copy, so it counts what note_clipboard holds now. A
    // null set_text still clears the flag.
    const std::string text = copied_notes_text(app.note_clipboard.size());
    if (set_text) set_text(text.c_str());
    app.clipboard_text_pending = false;
}
