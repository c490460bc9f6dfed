// The dialogs and menus as the shell drives them: each call fills the
// dialog's context from the App, draws it, and carries out what it returned.
#pragma once

#include "dialogs/menu_bar.h"
#include "engines/engines.h"
#include "feed.h"

struct App;
namespace ui {
class Frame;
}

// The menu bar, and the command of a clicked row (a file action that would
// discard unsaved work is parked in `pending_action` for the unsaved-changes
// question instead).
void draw_menu_bar(App& app, ui::Frame& frame);
void run_menu_command(App& app, MenuCommand command, ui::Frame& frame);

// The toolbar's export button; a click opens the export dialog.
void draw_export_button(App& app, ui::Frame& frame);

// The notices' button rows; "Skip this version" stores the version in the
// settings and saves them. Returns the row's left edge.
float app_update_buttons(App& app, const feed::Release& release, ui::Frame& frame);
float engine_update_buttons(App& app, const engines::EngineOffer& offer, ui::Frame& frame);
