#include "ui/style.h"

namespace ui {

void apply_app_colours(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colours::kText.to_vec4();
    c[ImGuiCol_WindowBg] = colours::kWindowBackground.to_vec4();
    c[ImGuiCol_ChildBg] = Rgba::transparent().to_vec4();
    c[ImGuiCol_PopupBg] = colours::kWindowBackground.to_vec4();
    c[ImGuiCol_MenuBarBg] = colours::kPanelBackground.to_vec4();
    c[ImGuiCol_Border] = colours::kWindowBorder.to_vec4();
    c[ImGuiCol_BorderShadow] = Rgba::transparent().to_vec4();
    c[ImGuiCol_TextSelectedBg] = colours::kSelection.to_vec4();
    c[ImGuiCol_NavHighlight] = colours::kSelectionOutline.to_vec4();
    // Widget fills per state: inactive, hovered, active (pressed), open.
    const Rgba inactive = Rgba::rgb(74, 77, 84), inactive_weak = Rgba::rgb(42, 43, 47);
    const Rgba hovered = Rgba::rgb(106, 109, 117), hovered_weak = Rgba::rgb(53, 54, 58);
    const Rgba active = Rgba::rgb(140, 144, 151), active_weak = Rgba::rgb(63, 64, 68);
    const Rgba open = Rgba::rgb(53, 54, 58);
    c[ImGuiCol_Button] = inactive.to_vec4();
    c[ImGuiCol_ButtonHovered] = hovered.to_vec4();
    c[ImGuiCol_ButtonActive] = active.to_vec4();
    c[ImGuiCol_FrameBg] = inactive_weak.to_vec4();
    c[ImGuiCol_FrameBgHovered] = hovered_weak.to_vec4();
    c[ImGuiCol_FrameBgActive] = active_weak.to_vec4();
    c[ImGuiCol_Header] = colours::kSelection.to_vec4();
    c[ImGuiCol_HeaderHovered] = hovered_weak.to_vec4();
    c[ImGuiCol_HeaderActive] = open.to_vec4();
    c[ImGuiCol_SliderGrab] = inactive.to_vec4();
    c[ImGuiCol_SliderGrabActive] = active.to_vec4();
    c[ImGuiCol_CheckMark] = colours::kText.to_vec4();
    c[ImGuiCol_ScrollbarBg] = Rgba::transparent().to_vec4();
    c[ImGuiCol_ScrollbarGrab] = inactive.to_vec4();
    c[ImGuiCol_ScrollbarGrabHovered] = hovered.to_vec4();
    c[ImGuiCol_ScrollbarGrabActive] = active.to_vec4();
    c[ImGuiCol_Separator] = colours::kPanelOutline.to_vec4();
    c[ImGuiCol_TitleBg] = colours::kPanelBackground.to_vec4();
    c[ImGuiCol_TitleBgActive] = colours::kPanelBackground.to_vec4();
    c[ImGuiCol_ModalWindowDimBg] = Rgba{0, 0, 0, 100}.to_vec4();
    c[ImGuiCol_PlotHistogram] = colours::kAccent.to_vec4();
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
    style.FrameBorderSize = 0.0f;
}

void apply_app_style(ImGuiStyle& style) {
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    // Buttons pad 9 x 4 around their text; with the 14-point default font the
    // vertical padding makes a control 24 high, the least height of a control.
    style.FramePadding = ImVec2(9.0f, 5.0f);
    style.ItemInnerSpacing = ImVec2(6.0f, 6.0f);
}

}  // namespace ui
