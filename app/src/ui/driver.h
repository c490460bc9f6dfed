// The part of the window loop that needs no window: input translation, zoom
// and atlas rebuilds, the Frame of each pass, panel and modal memory. The real
// loop (window.h), the headless test window (headless.h) and the screenshot
// helper (screenshot.h) all run frames through it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "imgui.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/modal.h"
#include "ui/panels.h"

namespace ui {

class FrameDriver {
public:
    // Creates an ImGui context. With `shared_fonts` the atlas is that table's
    // (tests build one per program); otherwise the driver builds its own from
    // `defs` at the first frame, at the zoom set by then.
    FrameDriver(std::shared_ptr<FontTable> shared_fonts, FontDefinitions defs, std::shared_ptr<RepaintState> repaint);
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    ImGuiContext* context() const { return context_; }
    InputTranslator& input() { return input_; }
    FontTable& fonts() { return *fonts_; }
    const std::shared_ptr<RepaintState>& repaint_state() const { return repaint_; }
    PanelMemory& panel_memory() { return panel_memory_; }
    ModalStack& modal_stack() { return modals_; }

    // Replaces the font definitions; the atlas is rebuilt at the next frame.
    void set_font_definitions(FontDefinitions defs) {
        defs_ = std::move(defs);
        built_zoom_ = 0.0f;
    }

    float zoom() const { return zoom_; }
    // Sets the zoom for the next frame; the atlas is rebuilt there (not for a shared table).
    void set_zoom(float zoom);
    // Called after the atlas was rebuilt (the renderer uploads the texture again).
    std::function<void()> on_atlas_rebuilt;
    // Seconds each atlas build took, most recent last.
    std::vector<double> atlas_build_seconds;

    // Makes the context current, applies fed input, sizes the display
    // (pixels / zoom) and calls ImGui::NewFrame; returns the frame to hand to
    // the program.
    Frame& begin_frame(ImVec2 window_pixels, ImVec2 framebuffer_pixels, float delta_seconds, int64_t now_ms);
    // ImGui::Render; takes the frame's zoom request. Returns the draw data.
    ImDrawData* end_frame();

    Frame& frame() { return frame_; }

private:
    void rebuild_atlas_if_needed();
    ImGuiContext* context_ = nullptr;
    std::shared_ptr<FontTable> fonts_;
    bool shared_ = false;
    FontDefinitions defs_;
    std::shared_ptr<RepaintState> repaint_;
    InputTranslator input_;
    PanelMemory panel_memory_;
    ModalStack modals_;
    Frame frame_;
    float zoom_ = 1.0f;
    float built_zoom_ = 0.0f;
    ImGuiID last_focus_ = 0;
};

}  // namespace ui
