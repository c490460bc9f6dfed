// Screenshots of the real window, for tests of later parts: opens the window
// in-process, runs a caller-built update for some frames (with optional input
// injected before chosen frames), reads the framebuffer with glReadPixels and
// writes it as a PNG.
#pragma once

#include <SDL2/SDL_events.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "base/result.h"
#include "ui/frame.h"
#include "ui/window.h"

namespace ui {

struct ScreenshotOptions {
    ImVec2 size{1440, 900};  // points
    float zoom = 1.0f;
    int frames = 3;  // the last one is read
    // Events fed before the frame of that index (0-based), positions in pixels.
    std::map<int, std::vector<SDL_Event>> input;
    std::filesystem::path png;  // where to write
};

struct Screenshot {
    Image image;  // what was written
};

// Whether a display is there (DISPLAY or WAYLAND_DISPLAY set).
bool display_available();

Result<Screenshot> take_screenshot(const ScreenshotOptions& options, const std::function<void(Frame&)>& update);

// Writes RGBA pixels as a PNG.
Result<void> write_png(const std::filesystem::path& path, const Image& image);

}  // namespace ui
