/*
 * Hands out fonts from a borrowed table, which must outlive its use here; nested FontScope objects
 * must end in reverse order.
 */
#include "widgets/fonts.h"

#include <imgui.h>

namespace {
const ui::FontTable* current_fonts = nullptr;
}

void set_current_fonts(const ui::FontTable* fonts) { current_fonts = fonts; }

ImFont* app_font(FontFamily family, float size) { return current_fonts ? current_fonts->get(family, size) : nullptr; }

FontScope::FontScope(FontFamily family, float size) { ImGui::PushFont(app_font(family, size)); }
FontScope::~FontScope() { ImGui::PopFont(); }
