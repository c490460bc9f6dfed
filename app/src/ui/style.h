// The interface's look: the dark theme with the program's colours, and the
// spacing and interaction values that hold whichever theme is in force.
#pragma once

#include "imgui.h"
#include "ui/colour.h"

namespace ui {

namespace colours {
inline constexpr Rgba kText = Rgba::rgb(230, 230, 227);
inline constexpr Rgba kSecondaryText = Rgba::rgb(140, 144, 151);
inline constexpr Rgba kAccent = Rgba::rgb(255, 106, 61);
inline constexpr Rgba kPanelOutline = Rgba::rgb(44, 46, 51);
inline constexpr Rgba kWindowBackground = Rgba::rgb(30, 31, 34);
inline constexpr Rgba kPanelBackground = Rgba::rgb(24, 25, 27);
inline constexpr Rgba kWindowBorder = Rgba::rgb(58, 60, 66);
inline constexpr Rgba kSelection = Rgba::rgb(74, 77, 84);
inline constexpr Rgba kSelectionOutline = Rgba::rgb(244, 239, 230);
inline constexpr Rgba kLink = Rgba::rgb(255, 106, 61);
}  // namespace colours

inline constexpr float kCornerRadius = 3.0f;

// The dark theme with the colour table (text, backgrounds, border, selection,
// widget fills per state, corner radius 3, no shadow, no growth under the pointer).
void apply_app_colours(ImGuiStyle& style);
// Spacing 8 x 6, button padding 9 x 4, controls at least 24 high.
void apply_app_style(ImGuiStyle& style);

}  // namespace ui
