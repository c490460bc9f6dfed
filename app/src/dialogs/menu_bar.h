// The menu bar and the notices' button rows. Their menus and buttons come with
// the menus and windows work; until then the bar is an empty row and the
// notices show no buttons.
#pragma once

#include <cstdint>

struct App;
namespace ui {
class Frame;
}

void draw_menu_bar(App& app, ui::Frame& frame);
void engine_update_buttons(App& app, bool needed, uint32_t offered_version, ui::Frame& frame);
void app_update_buttons(App& app, ui::Frame& frame);
