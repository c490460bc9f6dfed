/*
 * Renders a caller's update in a real window for a fixed number of frames, reads back the last one
 * and optionally saves it as a PNG. Failures to open the window or write the file come back as
 * errors.
 */
#include "ui/screenshot.h"

#include <cstdlib>

#include "stb_image_write.h"
#include "ui/gl_window.h"

namespace ui {

bool display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

Result<void> write_png(const std::filesystem::path& path, const Image& image) {
    // Four elements per pixel: a 2 x 2 image must hold exactly 16, or the encoder would read past
    // the end.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * image.height * 4)
        return fail("no image to write");
    // The error code is not checked; if the directory is missing, the write below fails and
    // reports it.
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4))
        return fail(path.string() + ": could not write the image");
    return {};
}

Result<Screenshot> take_screenshot(const ScreenshotOptions& options, const std::function<void(Frame&)>& update) {
    WindowOptions wo;
    wo.title = "Tessaryn screenshot";
    // Points to pixels: 1440 x 900 at zoom 2 asks for 2880 x 1800.
    wo.inner_size = ImVec2(options.size.x * options.zoom, options.size.y * options.zoom);
    wo.min_inner_size = ImVec2(1, 1);
    wo.maximized = false;
    GlWindow window;
    if (auto opened = window.open(wo, app_font_definitions()); !opened) return fail(opened.error());
    window.driver().set_zoom(options.zoom);
    int frames = options.frames > 0 ? options.frames : 1;
    Screenshot shot;
    for (int i = 0; i < frames; ++i) {
        // What the window system sent (resize, exposure) first, then the injected input.
        SDL_Event e;
        // Real pointer movement is dropped so it can't disturb the injected input.
        while (SDL_PollEvent(&e))
            if (e.type != SDL_MOUSEMOTION && e.type != SDL_WINDOWEVENT) window.feed(e);
        if (auto it = options.input.find(i); it != options.input.end())
            for (const SDL_Event& injected : it->second) window.feed(injected);
        window.frame(update);
        // Read before the swap, after which the back buffer's contents are undefined.
        if (i == frames - 1) shot.image = window.read_pixels();
        window.swap();
    }
    if (!options.png.empty())
        if (auto written = write_png(options.png, shot.image); !written) return fail(written.error());
    return shot;
}

}  // namespace ui
