// The program's icons, painted as vector shapes in one colour: tools, edit
// layers, transport, inspector tabs, Export audio, adding tracks, removing
// list rows. Each is drawn at one fixed size (within about 8.6 points of its
// centre), centred on the caller's point rounded to whole points, so the
// shapes fall on the same pixels in every frame.
#pragma once

#include <cstdint>

#include "ui/colour.h"
#include "ui/painter.h"

namespace widgets {

enum class IconKind : uint8_t {
    Select = 0,
    Pencil = 1,
    Eraser = 2,
    Split = 3,
    Notes = 4,
    Pitch = 5,
    GoToStart = 6,
    Play = 7,
    Stop = 8,
    Loop = 9,
    Export = 10,
    Voice = 11,
    Note = 12,
    Expression = 13,
    Tuning = 14,
    Settings = 15,
    AddAudio = 16,
    Remove = 17,
};
inline constexpr int kIconKindCount = 18;

// The default stroke width of icon outlines and lines.
inline constexpr float kIconStroke = 1.7f;

// Adds the icon's shapes in painting order, centred on (round(x), round(y)).
void paint_icon(ui::Painter& painter, IconKind kind, float centre_x, float centre_y, ui::Rgba colour);

}  // namespace widgets
