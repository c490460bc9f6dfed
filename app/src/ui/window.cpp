/*
 * Runs the window's event and paint loop, decodes icon images and draws the program's own icon in
 * memory. The loop sleeps for as long as the schedule allows, feeds queued events to the window,
 * and paints once the schedule says a frame is due. Repaint requests and the schedule share the
 * driver's repaint state, which is how another thread can wake the loop. The icon is computed
 * sample by sample from distance functions and blended in layers.
 */
#include "ui/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "stb_image.h"
#include "ui/gl_window.h"
#include "ui/schedule.h"
#include "ui/style.h"

namespace ui {

Result<void> run_window(const WindowOptions& options, const CreateFn& create, const UpdateFn& update) {
    GlWindow window;
    FontDefinitions defs = app_font_definitions();
    if (auto opened = window.open(options, FontDefinitions{}); !opened) return opened;
    FrameDriver& driver = window.driver();
    ImGui::SetCurrentContext(driver.context());
    // The context holds a reference to defs, so create edits the local definitions in place; they
    // may be moved into the driver only after create has returned.
    CreateContext context{RepaintHandle(driver.repaint_state()), defs, 1.0f};
    if (create) create(context);
    driver.set_font_definitions(std::move(defs));
    driver.set_zoom(context.zoom);

    PaintSchedule schedule(driver.repaint_state());
    for (;;) {
        int64_t now = steady_milliseconds();
        // Zero means poll without sleeping, a negative value means sleep until an event comes, and
        // a positive value is the longest sleep in milliseconds.
        int wait = schedule.wait_ms(now);
        SDL_Event event;
        bool got = wait == 0  ? SDL_PollEvent(&event) != 0
                   : wait < 0 ? SDL_WaitEvent(&event) != 0
                              : SDL_WaitEventTimeout(&event, wait) != 0;
        // Empties the whole queue before painting, so a burst of mouse moves costs one frame and
        // not one each.
        while (got) {
            if (event.type == window.wake_event()) {
                // request(): the count already says so
            } else {
                window.feed(event);
                // User events still reach the window but do not count as input, so they earn no
                // extra settling frames.
                if (event.type != SDL_USEREVENT) schedule.input();
            }
            got = SDL_PollEvent(&event) != 0;
        }
        // The clock is read again because the wait above may have slept past the deadline; the
        // older value could miss a frame that is now due.
        if (!schedule.take_due(steady_milliseconds())) continue;
        bool close = window.frame(update);
        window.swap();
        if (close) break;
    }
    return {};
}

Result<Image> decode_png(std::string_view bytes) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!data) return fail("not a PNG image");
    Image image;
    image.width = w;
    image.height = h;
    // Widening w first makes the whole product size_t, and the 4 matches the channel count forced
    // in the load call, whatever n reports.
    image.pixels.assign(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    return image;
}

namespace {

// Signed distance to a rounded rectangle centred at (cx, cy) with half sizes (hx, hy).
float rounded_box(float x, float y, float cx, float cy, float hx, float hy, float radius) {
    // Example with centre 128, half size 120 and radius 44: the point (250, 128) gives qx = 122 -
    // 76 = 46 and qy = -76, so the result is 46 + 0 - 44 = 2, outside by 2. The centre gives -120.
    float qx = std::fabs(x - cx) - (hx - radius), qy = std::fabs(y - cy) - (hy - radius);
    float ox = std::fmax(qx, 0.0f), oy = std::fmax(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0f) - radius;
}

struct Paint {
    float r, g, b, a;
};

Paint paint_of(Colour name) {
    const ImVec4 c = colour(name).to_vec4();
    return Paint{c.x, c.y, c.z, c.w};
}

// The source colour is straight, but dst accumulates colour already multiplied by alpha, so a
// reader of dst must divide by dst.a.
void over(Paint& dst, Paint src, float coverage) {
    float a = src.a * coverage;
    dst.r = src.r * a + dst.r * (1 - a);
    dst.g = src.g * a + dst.g * (1 - a);
    dst.b = src.b * a + dst.b * (1 - a);
    dst.a = a + dst.a * (1 - a);
}

}  // namespace

Image app_icon() {
    constexpr int kSize = 256;
    constexpr int kSamples = 4;  // 4 x 4 samples a pixel for smooth edges
    const Paint dark = paint_of(Colour::WindowBackground), rim = paint_of(Colour::Highlight),
                orange = paint_of(Colour::Accent);
    Image image;
    image.width = image.height = kSize;
    image.pixels.resize(size_t(kSize) * kSize * 4);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            float square = 0, inner = 0, letter = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    float x = px + (sx + 0.5f) / kSamples, y = py + (sy + 0.5f) / kSamples;
                    // The rounded square, and inside it the dark face within a light rim 8 wide.
                    if (rounded_box(x, y, 128, 128, 120, 120, 44) <= 0) square += 1;
                    if (rounded_box(x, y, 128, 128, 112, 112, 37) <= 0) inner += 1;
                    // The initial "T": a bar and a stem with softly rounded corners.
                    bool bar = rounded_box(x, y, 128, 78, 70, 16, 6) <= 0;
                    // The stem overlaps the bar between y = 66 and y = 94; the "or" below counts a
                    // shared sample once, which keeps letter within 16.
                    bool stem = rounded_box(x, y, 128, 136, 17, 70, 6) <= 0;
                    if (bar || stem) letter += 1;
                }
            }
            const float n = kSamples * kSamples;
            Paint p{0, 0, 0, 0};
            over(p, rim, square / n);
            over(p, dark, inner / n);
            over(p, orange, letter / n);
            unsigned char* out = image.pixels.data() + (size_t(py) * kSize + px) * 4;
            // Turns the blended colour back into straight alpha. Outside the square alpha is 0,
            // and dividing by 1 instead avoids 0 / 0.
            float a = p.a > 0 ? p.a : 1;
            out[0] = static_cast<unsigned char>(std::lround(std::clamp(p.r / a, 0.0f, 1.0f) * 255));
            out[1] = static_cast<unsigned char>(std::lround(std::clamp(p.g / a, 0.0f, 1.0f) * 255));
            out[2] = static_cast<unsigned char>(std::lround(std::clamp(p.b / a, 0.0f, 1.0f) * 255));
            out[3] = static_cast<unsigned char>(std::lround(std::clamp(p.a, 0.0f, 1.0f) * 255));
        }
    }
    return image;
}

}  // namespace ui
