// The font families of the interface as the views and the shell ask for
// them: from the font table of the frame being drawn.
#pragma once

#include "ui/fonts.h"

using FontFamily = ui::FontFamily;

// The table the current frame draws with (none in tests without fonts).
void set_current_fonts(const ui::FontTable* fonts);
// The baked font of that family nearest to `size`, or nullptr (the toolkit's
// default) when no table is in use.
ImFont* app_font(FontFamily family, float size);

// Pushes the font for the lifetime of the scope.
class FontScope {
public:
    FontScope(FontFamily family, float size);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};
