/*
 * Runs one ImGui context through its frames. begin_frame brings the atlas up to the zoom, sizes
 * the display, applies the fed input and refills the single Frame reused by each pass; end_frame
 * renders and then takes over the frame's zoom request. The calls alternate, begin_frame first, so
 * a requested zoom changes layout and atlas together at the next begin_frame.
 */
#include "ui/driver.h"

#include <chrono>
#include <cmath>

#include "ui/style.h"

namespace ui {

namespace {
thread_local ImGuiID g_focus_at_frame_start = 0;
}

ImGuiID focus_at_frame_start() { return g_focus_at_frame_start; }

// A null `repaint` gets a fresh state, so the frames have one to signal. The previously current
// context is restored at the end; without one, the new context stays current.
FrameDriver::FrameDriver(std::shared_ptr<FontTable> shared_fonts, FontDefinitions defs,
                         std::shared_ptr<RepaintState> repaint)
    : fonts_(std::move(shared_fonts)),
      defs_(std::move(defs)),
      repaint_(repaint ? std::move(repaint) : std::make_shared<RepaintState>()) {
    shared_ = fonts_ != nullptr;
    if (!fonts_) fonts_ = std::make_shared<FontTable>();
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(fonts_->atlas());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // panel sizes live for the run only
    io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    InputTranslator::configure(io);
    ImGuiStyle& style = ImGui::GetStyle();
    apply_app_colours(style);
    apply_app_style(style);
    if (shared_) built_zoom_ = fonts_->zoom();
    if (previous) ImGui::SetCurrentContext(previous);
}

FrameDriver::~FrameDriver() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context_);
    if (previous != context_) ImGui::SetCurrentContext(previous);
}

void FrameDriver::set_zoom(float zoom) { zoom_ = clamp_zoom(zoom); }

void FrameDriver::rebuild_atlas_if_needed() {
    // built_zoom_ starts at 0, so an own table is built at the first frame.
    if (shared_ || built_zoom_ == zoom_) return;
    auto start = std::chrono::steady_clock::now();
    fonts_->build(defs_, zoom_);
    atlas_build_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    built_zoom_ = zoom_;
    if (on_atlas_rebuilt) on_atlas_rebuilt();
}

Frame& FrameDriver::begin_frame(ImVec2 window_pixels, ImVec2 framebuffer_pixels, float delta_seconds, int64_t now_ms) {
    ImGui::SetCurrentContext(context_);
    rebuild_atlas_if_needed();
    ImGuiIO& io = ImGui::GetIO();
    float zoom = zoom_;
    io.DisplaySize = ImVec2(window_pixels.x / zoom, window_pixels.y / zoom);
    // A window 1200 pixels wide at zoom 1.5 is 800 points; with a 2400 pixel framebuffer the scale
    // is 2 x 1.5 = 3, and 800 x 3 fills it. An empty window uses 1 instead of dividing by zero.
    float fb_x = window_pixels.x > 0 ? framebuffer_pixels.x / window_pixels.x : 1.0f;
    float fb_y = window_pixels.y > 0 ? framebuffer_pixels.y / window_pixels.y : 1.0f;
    io.DisplayFramebufferScale = ImVec2(fb_x * zoom, fb_y * zoom);
    // ImGui requires a positive time step, so a zero or negative one becomes a millisecond.
    io.DeltaTime = delta_seconds > 0.0f ? delta_seconds : 1.0f / 1000.0f;
    // Fonts are baked at size x zoom; drawn at 1 / zoom they measure their size in points.
    io.FontGlobalScale = shared_ ? 1.0f / fonts_->zoom() : 1.0f / zoom;
    // Set every frame, because a rebuild frees the ImFont used before it.
    io.FontDefault = fonts_->default_font();
    input_.set_zoom(zoom);
    FrameInput in = input_.apply(io);

    frame_.keys = std::move(in.keys);
    frame_.scroll_delta = in.scroll_delta;
    frame_.zoom_factor = in.zoom_factor;
    frame_.dropped_files = std::move(in.dropped_files);
    frame_.close_requested = in.close_requested;
    frame_.commands.clear();
    frame_.access = AccessLog{};
    frame_.repaint = RepaintHandle(repaint_);
    frame_.now_ms = now_ms;
    frame_.fonts = fonts_.get();
    frame_.panels = &panel_memory_;
    frame_.modals = &modals_;
    frame_.set_current_zoom(zoom);
    frame_.clear_zoom_request();
    modals_.new_frame();
    // Read before NewFrame, which can itself move the focus.
    g_focus_at_frame_start = GImGui->NavId;
    ImGui::NewFrame();
    return frame_;
}

ImDrawData* FrameDriver::end_frame() {
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
    if (auto z = frame_.requested_zoom()) set_zoom(*z);
    return ImGui::GetDrawData();
}

}  // namespace ui
