/*
 * Fills an ImGuiStyle with the program's look in two independent steps. One sets colours, corner
 * radii and border widths from the named palette; the other sets spacing and padding. They write
 * different fields, so either can run first or be repeated alone. Code that opens a window can
 * still push its own values over these, as begin_panel_window does for rounding, border and fill.
 */
#include "ui/style.h"

namespace ui {

void apply_app_colours(ImGuiStyle& style) {
    // Must come first: it writes the whole colour table, so later it would undo the named colours.
    // Slots not set below keep ImGui's dark values.
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    auto set = [c](ImGuiCol slot, Colour name) { c[slot] = colour(name).to_vec4(); };
    set(ImGuiCol_Text, Colour::Text);
    set(ImGuiCol_WindowBg, Colour::WindowBackground);
    // Child windows show the parent's background through.
    c[ImGuiCol_ChildBg] = Rgba::transparent().to_vec4();
    set(ImGuiCol_PopupBg, Colour::WindowBackground);
    set(ImGuiCol_MenuBarBg, Colour::PanelBackground);
    set(ImGuiCol_Border, Colour::WindowBorder);
    c[ImGuiCol_BorderShadow] = Rgba::transparent().to_vec4();
    set(ImGuiCol_TextSelectedBg, Colour::Selection);
    set(ImGuiCol_NavHighlight, Colour::Highlight);
    // Widget fills per state: inactive, hovered, active (pressed), open.
    set(ImGuiCol_Button, Colour::ControlFill);
    set(ImGuiCol_ButtonHovered, Colour::ControlHovered);
    set(ImGuiCol_ButtonActive, Colour::ControlActive);
    set(ImGuiCol_FrameBg, Colour::FrameFill);
    set(ImGuiCol_FrameBgHovered, Colour::FrameHovered);
    set(ImGuiCol_FrameBgActive, Colour::FrameActive);
    set(ImGuiCol_Header, Colour::Selection);
    set(ImGuiCol_HeaderHovered, Colour::FrameHovered);
    set(ImGuiCol_HeaderActive, Colour::HeaderOpen);
    set(ImGuiCol_SliderGrab, Colour::ControlFill);
    set(ImGuiCol_SliderGrabActive, Colour::ControlActive);
    set(ImGuiCol_CheckMark, Colour::Text);
    // Only the grab is visible; the groove shows the window's fill.
    c[ImGuiCol_ScrollbarBg] = Rgba::transparent().to_vec4();
    set(ImGuiCol_ScrollbarGrab, Colour::ControlFill);
    set(ImGuiCol_ScrollbarGrabHovered, Colour::ControlHovered);
    set(ImGuiCol_ScrollbarGrabActive, Colour::ControlActive);
    set(ImGuiCol_Separator, Colour::Rule);
    set(ImGuiCol_TitleBg, Colour::PanelBackground);
    set(ImGuiCol_TitleBgActive, Colour::PanelBackground);
    set(ImGuiCol_ModalWindowDimBg, Colour::ModalBackdrop);
    set(ImGuiCol_PlotHistogram, Colour::Accent);
    // Corner radius 3 everywhere a control has corners; no growth under the pointer.
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.PopupRounding = 3.0f;
    style.ScrollbarRounding = 3.0f;
    style.TabRounding = 3.0f;
    style.ChildRounding = 3.0f;
    style.WindowRounding = 3.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    // Without a frame border, buttons and fields stand out by their fill alone, and the Border
    // colour is left to windows and pop-ups.
    style.FrameBorderSize = 0.0f;
}

void apply_app_style(ImGuiStyle& style) {
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    // Buttons pad 9 x 4 around their text; with the 14-point default font the
    // vertical padding makes a control 24 high, the least height of a control.
    style.FramePadding = ImVec2(9.0f, 5.0f);
    // The gap between parts of one widget, such as a check box and its label, whereas ItemSpacing
    // separates whole widgets.
    style.ItemInnerSpacing = ImVec2(6.0f, 6.0f);
}

}  // namespace ui
