// Three pieces of the top bar: the wordmark that opens the start window, the
// snap grid's list, and the export button at the end of the row.
#pragma once

#include <cstddef>

namespace ui {
class Frame;
}

// The product word in the "logo" family at 15 in two colours; true when
// either half was clicked.
bool draw_toolbar_logo_button();
// The five grid rows; a click on one that is not current sets `snap_index`.
void draw_snap_menu(size_t& snap_index);
// "Export audio" (or "Exporting..." and disabled while an export runs);
// true when it was clicked while no export runs (the shell then opens the
// export dialog).
bool draw_export_button(bool exporting, ui::Frame& frame);
// The export button's width, to place it at the right end of the bar.
float export_button_width(const ui::Frame& frame);
