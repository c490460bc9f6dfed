// The menu bar: "File", "Edit", "Transport" and "Help", drawn anew every
// frame from a context the shell fills, so labels and enabled states follow
// the latest edit. The menus keep no state of their own (the toolkit
// remembers which one is open); a click closes the whole menu and returns its
// command, which the shell carries out in the same frame (a file action that
// would discard unsaved work waits for the unsaved-changes question there).
#pragma once

#include <cstdint>
#include <optional>

namespace ui {
class Frame;
}

// What the menus read to label and enable their rows, filled by the shell
// each frame before they are drawn.
struct MenuBarContext {
    bool can_undo = false;
    bool can_redo = false;
    bool notes_selected = false;     // at least one note of the current track
    bool one_note_selected = false;  // exactly one
    bool can_paste = false;          // the note clipboard holds notes
    bool playing = false;            // "Stop" instead of "Play"
    bool exporting = false;          // an export job runs
};

// The row that was clicked, for the shell to carry out after the menus have
// drawn. "Export audio..." is only reported while no export runs.
enum class MenuCommand : uint8_t {
    New,
    Open,
    Save,
    SaveAs,
    ImportAudio,
    ExportAudio,
    StartWindow,
    MyVoices,
    Settings,
    Exit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Delete,
    InsertLyrics,
    Group,
    Ungroup,
    EditLyric,
    EditPhonemes,
    TogglePlay,
    GoToStart,
    About,
};

std::optional<MenuCommand> draw_menu_bar(const MenuBarContext& context, ui::Frame& frame);
std::optional<MenuCommand> draw_file_menu(const MenuBarContext& context);
std::optional<MenuCommand> draw_edit_menu(const MenuBarContext& context);
std::optional<MenuCommand> draw_transport_menu(const MenuBarContext& context);
std::optional<MenuCommand> draw_help_menu();
