/*
 * Turns a frame's mouse and key input into new knob values and button clicks, and paints the
 * result. A knob frame packs the response of its rectangle into a KnobInput, lets knob_step work
 * out the value and then draws that value, so the picture already shows this frame's change.
 * Nothing here writes to a track: the caller stores what is returned. The knob that last had the
 * focus is remembered at file level, set while knobs are drawn and read by knob_holds_keys.
 */
#include "tracks/track_controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/frame.h"
#include "ui/style.h"
#include "widgets/widgets.h"

namespace tracks {
namespace {

// Degrees run clockwise from up, and screen y grows downwards: 0 gives the point r above c, 90 the
// point r to its right.
ImVec2 at_angle(ImVec2 c, float r, float degrees) {
    const float a = degrees * static_cast<float>(M_PI) / 180.0f;
    return {c.x + r * std::sin(a), c.y - r * std::cos(a)};
}

// Both ends are included, so n segments take n + 1 points. n must be above 0, since it divides.
void arc(ui::Painter& p, ImVec2 c, float r, float from, float to, int n, ui::Rgba colour) {
    std::vector<ImVec2> pts;
    pts.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) pts.push_back(at_angle(c, r, from + (to - from) * static_cast<float>(i) / n));
    p.polyline(pts, ui::Stroke{3.0f, colour});
}

// The last knob that had the focus, in the context it was drawn in.
ImGuiContext* focused_knob_context = nullptr;
ImGuiID focused_knob = 0;

}  // namespace

// The remembered id is not cleared when the focus moves on, so it counts only while it equals the
// live focus id. The context must match too, because ids from two ImGui contexts could be equal.
bool knob_holds_keys() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g == focused_knob_context && focused_knob != 0 && ImGui::GetFocusID() == focused_knob;
}

bool key_pressed(ImGuiKey key) {
    // This toolkit's IsKeyPressed takes the backend's key index, not the named key.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key));
}

namespace {

// std::clamp needs its lower bound first, so the bounds are put in order here. A NaN v comes out
// as NaN.
double clamp_value(double v, double min, double max) { return std::clamp(v, std::min(min, max), std::max(min, max)); }

}  // namespace

// A drag over 160 points crosses the whole range. With -40 to 6 and step 0.5, dragging up 16
// points from 0 adds 46 x 16 / 160 = 4.6, which snaps to 4.5.
std::pair<bool, double> knob_step(double value, double min, double max, double step, bool, const KnobInput& input) {
    const bool stored_nan = std::isnan(value);
    const double base = stored_nan ? clamp_value(0.0, min, max) : value;
    if (!input.touched()) return {false, base};
    double v = base;
    if (input.double_clicked)
        v = 0.0;
    else if (input.drag_dy != 0.0f)
        v = base - (max - min) * static_cast<double>(input.drag_dy) / 160.0;
    const double m = input.shift ? 10.0 : 1.0;
    v += step * m * input.up;
    v -= step * m * input.down;
    // A step of 0 or less turns the grid off. The clamp comes after the snap, since rounding can
    // land outside the range.
    double snapped = step > 0.0 ? std::round(v / step) * step : v;
    snapped = clamp_value(snapped, min, max);
    return {stored_nan || snapped != value, snapped};
}

// The range spans 270 degrees from -135. For -40 to 6 the value 0 gives t = 40 / 46 and an end
// near 99.8. A bipolar arc starts at the top instead: pan 0.5 in -1 to 1 runs from 0 to 67.5.
std::optional<std::pair<float, float>> knob_value_arc(double value, double min, double max, bool bipolar) {
    if (!(max > min) || std::isnan(value)) return std::nullopt;
    const double t = (clamp_value(value, min, max) - min) / (max - min);
    const float a = static_cast<float>(t * 270.0 - 135.0);
    const float s = bipolar ? 0.0f : -135.0f;
    if (std::fabs(a - s) <= 0.5f) return std::nullopt;
    return std::pair{std::min(a, s), std::max(a, s)};
}

KnobResult knob(ui::Painter& painter, const char* id, ImVec2 c, double value, double min, double max, double step,
                bool bipolar, std::string_view hover) {
    const ImRect rect(c.x - 13, c.y - 13, c.x + 13, c.y + 13);
    ui::Response r = ui::interact(id, rect, ui::Sense::ClickAndDrag);
    // Taking the focus before it is read below lets the arrow keys work from this very frame.
    if (r.clicked || r.drag_started) ImGui::SetFocusID(r.id, ImGui::GetCurrentWindow());
    widgets::hover_text(r, hover);
    const bool focus = ImGui::GetFocusID() == r.id;
    if (focus) {
        focused_knob_context = ImGui::GetCurrentContext();
        focused_knob = r.id;
    }
    KnobInput in;
    in.double_clicked = r.double_clicked;
    if (!in.double_clicked && r.dragged) in.drag_dy = r.drag_delta.y;
    if (focus) {
        in.up = (key_pressed(ImGuiKey_UpArrow) ? 1 : 0) + (key_pressed(ImGuiKey_RightArrow) ? 1 : 0);
        in.down = (key_pressed(ImGuiKey_DownArrow) ? 1 : 0) + (key_pressed(ImGuiKey_LeftArrow) ? 1 : 0);
        in.shift = ImGui::GetIO().KeyShift;
    }
    const auto [changed, now] = knob_step(value, min, max, step, bipolar, in);
    // Whether the drag under way has changed the value already.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A second storage key derived from the knob's id, so the flag does not share the slot of the
    // id itself.
    const ImGuiID moved_key = r.id ^ 0x6B6E6F62u;
    const bool moved_before = r.dragged && storage->GetBool(moved_key, false);
    const bool moved_now = r.dragged && (moved_before || changed);
    // Once the drag ends moved_now is false, which clears the flag, so the next drag starts a new
    // edit.
    if (moved_now != storage->GetBool(moved_key, false)) storage->SetBool(moved_key, moved_now);
    arc(painter, c, 10.0f, -135.0f, 135.0f, 45, ui::colour(ui::Colour::SliderGroove));
    const double shown = std::isnan(now) ? clamp_value(0.0, min, max) : now;
    if (const auto span = knob_value_arc(shown, min, max, bipolar)) {
        // Segments span at most 6 degrees: an arc of 234.8 degrees gets 40.
        const int n = std::max(static_cast<int>(std::ceil((span->second - span->first) / 6.0f)), 2);
        arc(painter, c, 10.0f, span->first, span->second, n, ui::colour(ui::Colour::KnobValue));
    }
    const float a =
        max > min ? static_cast<float>((clamp_value(shown, min, max) - min) / (max - min) * 270.0 - 135.0) : -135.0f;
    painter.line(at_angle(c, 3.5f, a), at_angle(c, 8.5f, a), ui::Stroke{1.6f, ui::colour(ui::Colour::Highlight)});
    if (focus) painter.circle_outline(c, 13.5f, ui::Stroke{1.5f, ui::colour(ui::Colour::Accent)});
    return {changed, now, changed && !moved_before};
}

bool toggle_letter_button(ui::Painter& painter, const char* id, ImRect rect, bool on, std::string_view letter,
                          ui::Rgba on_fill, ui::Rgba on_text, std::string_view hover) {
    ui::Response r = ui::interact(id, rect, ui::Sense::Click);
    widgets::hover_text(r, hover);
    painter.rect_filled(rect.Min, rect.Max, 2.0f, on ? on_fill : ui::colour(ui::Colour::ToggleOff));
    painter.rect_outline(rect.Min, rect.Max, 2.0f, ui::Stroke{1.0f, ui::colour(ui::Colour::ToggleOutline)});
    const ui::FontTable* fonts = painter.fonts();
    ImVec2 size(0, 0);
    if (fonts)
        if (ImFont* f = fonts->get(ui::FontFamily::Strong, 11.0f))
            size = f->CalcTextSizeA(11.0f, 1e9f, 0.0f, letter.data(), letter.data() + letter.size());
    const ImVec2 mid = rect.GetCenter();
    painter.text({mid.x - size.x * 0.5f, mid.y - size.y * 0.5f}, ui::FontFamily::Strong, 11.0f,
                 on ? on_text : ui::colour(ui::Colour::DimText), std::string(letter));
    return r.clicked;
}

std::string volume_label(double volume_db) {
    if (std::isnan(volume_db)) volume_db = 0.0;
    if (volume_db <= -40.0) return "-inf";
    std::string s = fmt::format("{:.1f}", volume_db);
    if (s == "-0.0") s = "0.0";
    return volume_db > 0.0 && s != "0.0" ? "+" + s : s;
}

std::string pan_label(double pan) {
    if (std::isnan(pan)) pan = 0.0;
    // The clamp keeps infinite or huge values within what lround can return. -0.354 becomes -35,
    // shown as "L35".
    const long p = std::lround(std::clamp(pan, -1e6, 1e6) * 100.0);
    if (p == 0) return "C";
    return fmt::format("{}{}", p < 0 ? "L" : "R", p < 0 ? -p : p);
}

}  // namespace tracks
