#include "ui/modal.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>

#include "imgui_internal.h"

namespace ui {

void ModalStack::new_frame() {
    last_ = std::move(current_);
    current_.clear();
}

ModalResult ModalStack::begin(const std::string& id, Frame& frame, const ModalOptions& options) {
    ModalResult result;
    current_.push_back(id);
    // Topmost as of the last frame: a modal takes Escape from its second frame
    // on, when the order of the stack is known.
    bool topmost = !last_.empty() && last_.back() == id;
    ImGuiIO& io = ImGui::GetIO();

    // The backdrop: a window over everything before it, so the pointer reaches nothing below.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(Colour::ModalBackdrop).to_vec4());
    std::string backdrop = "##backdrop " + id;
    ImGui::Begin(backdrop.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Brought up once, when it appears: later modals and this modal's own
    // popups then stay above it.
    if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    ImGui::InvisibleButton("##dismiss", ImVec2(std::max(io.DisplaySize.x, 1.0f), std::max(io.DisplaySize.y, 1.0f)));
    if (ImGui::IsItemClicked(0) || ImGui::IsItemClicked(1)) result.dismissed = true;
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    // Escape for the topmost modal only, and not while one of its popups is open.
    bool popup_open = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (topmost && !popup_open) {
        for (KeyEvent& k : frame.keys) {
            if (k.key == SDLK_ESCAPE && !k.consumed) {
                k.consumed = true;
                result.dismissed = true;
            }
        }
    }

    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (options.size.x > 0 && options.size.y > 0)
        ImGui::SetNextWindowSize(options.size);
    else
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, options.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, options.fill.to_vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, options.outline.to_vec4());
    ImGui::Begin(id.c_str(), nullptr, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (ImGui::IsWindowAppearing()) {
        ImGui::BringWindowToDisplayFront(window);
        ImGui::SetWindowFocus();
    }
    result.rect = window->Rect();
    return result;
}

void ModalStack::end() { ImGui::End(); }

}  // namespace ui
