// The real window: SDL video, OpenGL 3.3 core, Dear ImGui with its OpenGL3
// renderer. The loop sleeps in SDL_WaitEventTimeout until an event or the
// repaint deadline; input gets two more frames so hover settles.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/fonts.h"
#include "ui/frame.h"

namespace ui {

// An RGBA image, 8 bits per channel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

struct WindowOptions {
    std::string app_name = "Tessaryn";
    std::string title;
    ImVec2 inner_size{1440, 900};  // points, when not maximized
    ImVec2 min_inner_size{1000, 620};
    bool maximized = true;
    Image icon;           // none when empty
    bool hidden = false;  // tests: never shown
};

// What the creator gets: the repaint handle for worker threads, the font
// definitions to change before the atlas is built, the starting zoom.
struct CreateContext {
    RepaintHandle repaint;
    FontDefinitions& fonts;
    float zoom = 1.0f;
};

using CreateFn = std::function<void(CreateContext&)>;
using UpdateFn = std::function<void(Frame&)>;

// Opens the window, runs `create` once, then `update` once per frame until a
// frame calls Frame::close(). Fails with SDL's or OpenGL's text when the
// window cannot be made (for example without a display).
Result<void> run_window(const WindowOptions& options, const CreateFn& create, const UpdateFn& update);

// Decodes a PNG (the embedded icon) into RGBA.
Result<Image> decode_png(std::string_view bytes);

// The program's 256 x 256 icon: a dark rounded square with a light rim and
// the product word's initial in orange.
Image app_icon();

}  // namespace ui
