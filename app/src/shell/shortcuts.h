// The main window's keyboard shortcuts, read once per frame before any panel
// is laid out so that a shortcut acts before the widgets see its key, and the
// small input queries that the frame and the panels ask.
#pragma once

#include <SDL2/SDL_keycode.h>

#include <vector>

#include "ui/input.h"

namespace ui {
class Frame;
}
struct App;

// A shortcut: required modifiers (ui::KeyMods; ModCtrl is the command
// modifier, which on this platform is held exactly when Ctrl is) and a key.
struct Shortcut {
    unsigned mods = ui::ModNone;
    SDL_Keycode key = SDLK_UNKNOWN;
};

// Whether a press matches: equal keys, each required Alt and Shift held (more
// held does not matter), Ctrl held exactly when required.
bool shortcut_matches(const Shortcut& shortcut, const ui::KeyEvent& press);
// Consumes every not yet consumed matching press; true when one matched.
bool consume_shortcut(std::vector<ui::KeyEvent>& keys, const Shortcut& shortcut);
bool consume_key(std::vector<ui::KeyEvent>& keys, unsigned mods, SDL_Keycode key);

// The platform's clipboard commands this frame (the keyboard's own Copy, Cut
// and Paste keys), consumed or not.
struct ClipboardEvents {
    bool copy = false, cut = false, paste = false;
};
ClipboardEvents clipboard_events(const std::vector<ui::KeyEvent>& keys);

// Input queries.
bool no_widget_focused();
// An Escape press arrived this frame, with any modifiers; it stays in the input.
bool escape_pressed(const std::vector<ui::KeyEvent>& keys);
// Alt is held.
bool modifier_held();
struct ArrowKeysState {
    bool up_or_right = false, down_or_left = false, shift = false;
};
ArrowKeysState arrow_keys_state(const std::vector<ui::KeyEvent>& keys);

// Whether one of the modal windows is open (the Unsaved changes question, the
// export window or its export, start, About, Save as my voice, Insert lyrics,
// My voices): nothing below it then hears a key or the wheel.
bool modal_window_open(const App& app);
// Whether the shortcut block runs this frame: nothing pending, no export
// window, start/About/Save-voice/Insert-lyrics/My-voices closed, no text field
// wanting the keyboard, the roll's inline editor closed.
bool shortcuts_gate_open(const App& app, bool text_field_wants_keyboard);
// The shortcut block: every row in its order against the frame's presses.
void run_shortcuts(App& app, std::vector<ui::KeyEvent>& keys, bool text_field_wants_keyboard);
void run_shortcuts(App& app, ui::Frame& frame);

// The text the system clipboard gets for copied notes.
std::string copied_notes_text(size_t count);
// Clipboard step of the frame: when a copy is pending, the notice goes on the
// system clipboard (through `set_text`) and the flag is cleared.
void clipboard_text_step(App& app, void (*set_text)(const char*));
