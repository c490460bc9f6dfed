#include "dialogs/menu_bar.h"

void draw_menu_bar(App&, ui::Frame&) {}
void engine_update_buttons(App&, bool, uint32_t, ui::Frame&) {}
void app_update_buttons(App&, ui::Frame&) {}
