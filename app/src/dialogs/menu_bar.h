// The menu bar: "File", "Edit", "Transport" and "Help", drawn anew every
// frame from the App, so labels and enabled states follow the latest edit.
// The menus keep no state of their own (the toolkit remembers which one is
// open); a click acts at once and closes the whole menu. File actions that
// would discard unsaved work are parked in `pending_action` for the shell's
// unsaved-changes question instead.
//
// The notices' button rows are declared here too; they come with the notices
// work, and until then the notices show no buttons.
#pragma once

#include <cstdint>

struct App;
namespace ui {
class Frame;
}

void draw_menu_bar(App& app, ui::Frame& frame);
void draw_file_menu(App& app, ui::Frame& frame);
void draw_edit_menu(App& app);
void draw_transport_menu(App& app);
void draw_help_menu(bool& about_open);
