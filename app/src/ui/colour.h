// Colours of everything the program paints: 8-bit red, green, blue and a
// straight (not premultiplied) alpha, as Dear ImGui blends them.
#pragma once

#include <cmath>
#include <cstdint>

#include "imgui.h"

namespace ui {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    static constexpr Rgba rgb(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }
    static constexpr Rgba transparent() { return Rgba{0, 0, 0, 0}; }

    // "At alpha a": the same colour with alpha a.
    constexpr Rgba at_alpha(uint8_t alpha) const { return Rgba{r, g, b, alpha}; }
    // "Scaled by k": all four premultiplied channels times k, which for a
    // straight-alpha colour keeps the colour and multiplies the alpha by k,
    // rounded to the nearest step (halves away from zero), within 0..255.
    Rgba scaled(float k) const {
        float alpha = std::round(static_cast<float>(a) * k);
        if (!(alpha > 0.0f)) alpha = 0.0f;
        if (alpha > 255.0f) alpha = 255.0f;
        return Rgba{r, g, b, static_cast<uint8_t>(alpha)};
    }
    constexpr bool is_transparent() const { return a == 0; }
    constexpr ImU32 packed() const { return IM_COL32(r, g, b, a); }
    ImVec4 to_vec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace ui
