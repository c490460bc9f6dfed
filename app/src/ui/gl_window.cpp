#include "ui/gl_window.h"

#include <GL/gl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "backends/imgui_impl_opengl3.h"
#include "base/heap.h"
#include "ui/style.h"

namespace ui {

namespace {

char* g_clipboard = nullptr;

const char* get_clipboard(void*) {
    if (g_clipboard) SDL_free(g_clipboard);
    g_clipboard = SDL_GetClipboardText();
    return g_clipboard;
}
void set_clipboard(void*, const char* text) { SDL_SetClipboardText(text); }

}  // namespace

GlWindow::~GlWindow() {
    if (driver_) {
        ImGui::SetCurrentContext(driver_->context());
        if (font_texture_) glDeleteTextures(1, &font_texture_);
        if (renderer_started_) ImGui_ImplOpenGL3_Shutdown();
        driver_.reset();
    }
    for (SDL_Cursor* c : cursors_)
        if (c) SDL_FreeCursor(c);
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    if (g_clipboard) {
        SDL_free(g_clipboard);
        g_clipboard = nullptr;
    }
    // SDL's video, its GL library and the system libraries under them (the GL
    // driver, D-Bus) stay loaded until the process ends: they keep caches that
    // must not be unmapped under them, and the next window reuses them.
}

Result<void> GlWindow::open(const WindowOptions& options, FontDefinitions defs) {
    // The window's class (what desktops group windows and find their icons by)
    // is the program's name, not the executable's file name; SDL reads it when
    // video starts. A value the user set stays.
    if (!options.app_name.empty()) {
        SDL_setenv("SDL_VIDEO_X11_WMCLASS", options.app_name.c_str(), 0);
        SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_name.c_str(), 0);
        SDL_SetHint(SDL_HINT_APP_NAME, options.app_name.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(fmt::format("could not start video: {}", SDL_GetError()));
    sdl_started_ = true;
    static const bool gl_kept = SDL_GL_LoadLibrary(nullptr) == 0;  // one reference never given back
    (void)gl_kept;
    // Without a display SDL falls back to its off-screen driver, which would
    // run the program with no window anyone can see; unless asked for by name,
    // that is a failure to start.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && *asked))
        return fail("no display to open the window on");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    int w = static_cast<int>(options.inner_size.x), h = static_cast<int>(options.inner_size.y);
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) return fail(fmt::format("could not open the window: {}", SDL_GetError()));
    SDL_SetWindowMinimumSize(window_, static_cast<int>(options.min_inner_size.x),
                             static_cast<int>(options.min_inner_size.y));
    if (options.icon.width > 0 && options.icon.pixels.size() == size_t(options.icon.width) * options.icon.height * 4) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<unsigned char*>(options.icon.pixels.data()), options.icon.width, options.icon.height, 32,
            options.icon.width * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window_, surface);
            SDL_FreeSurface(surface);
        }
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) return fail(fmt::format("could not make an OpenGL 3.3 context: {}", SDL_GetError()));
    SDL_GL_MakeCurrent(window_, gl_);
    SDL_GL_SetSwapInterval(1);

    repaint_ = std::make_shared<RepaintState>();
    wake_event_ = SDL_RegisterEvents(1);
    Uint32 wake = wake_event_;
    repaint_->wake = [wake] {
        SDL_Event e{};
        e.type = wake;
        SDL_PushEvent(&e);  // SDL_PushEvent is safe from any thread
    };
    driver_ = std::make_unique<FrameDriver>(nullptr, std::move(defs), repaint_);
    ImGui::SetCurrentContext(driver_->context());
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = set_clipboard;
    io.GetClipboardTextFn = get_clipboard;
    io.BackendPlatformName = "tessaryn_sdl2";
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail("could not start the OpenGL renderer");
    renderer_started_ = true;
    driver_->on_atlas_rebuilt = [this] { upload_font_texture(); };
    SDL_StopTextInput();  // on while a text field wants it, so an input method opens only there
    last_counter_ = SDL_GetPerformanceCounter();
    return {};
}

// The atlas as one 8-bit channel read as white with that alpha: the same
// texels the renderer's RGBA upload gives, in a quarter of the memory (the
// software renderer keeps its copy in ours). The renderer's own objects are
// made first (they would upload an RGBA atlas of their own at the first
// frame, and a second one leaked its first), then its texture is replaced.
void GlWindow::upload_font_texture() {
    if (!renderer_started_) return;
    if (!device_objects_) {
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        device_objects_ = true;
    }
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    if (font_texture_) glDeleteTextures(1, &font_texture_);
    font_texture_ = 0;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint last_texture = 0, last_alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_alignment);
    glGenTextures(1, &font_texture_);
    glBindTexture(GL_TEXTURE_2D, font_texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, last_alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_texture_)));
}

void GlWindow::feed(const SDL_Event& event) { driver_->input().feed(event); }

void GlWindow::update_text_input() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput != text_input_on_) {
        text_input_on_ = io.WantTextInput;
        if (text_input_on_)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    if (text_input_on_) {
        // The input method's window sits at the caret.
        ImVec2 pos = GImGui->PlatformImePos;
        if (pos.x != FLT_MAX && (pos.x != last_ime_.x || pos.y != last_ime_.y)) {
            last_ime_ = pos;
            float z = driver_->zoom();
            SDL_Rect r{static_cast<int>(pos.x * z), static_cast<int>(pos.y * z), 1,
                       static_cast<int>(ImGui::GetFontSize() * z)};
            SDL_SetTextInputRect(&r);
        }
    }
}

void GlWindow::update_cursor() {
    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor == last_cursor_) return;
    last_cursor_ = cursor;
    if (cursor == ImGuiMouseCursor_None) {
        SDL_ShowCursor(SDL_FALSE);
        return;
    }
    static const SDL_SystemCursor kSystem[ImGuiMouseCursor_COUNT] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_NO};
    if (cursor < 0 || cursor >= ImGuiMouseCursor_COUNT) cursor = ImGuiMouseCursor_Arrow;
    if (!cursors_[cursor]) cursors_[cursor] = SDL_CreateSystemCursor(kSystem[cursor]);
    if (cursors_[cursor]) SDL_SetCursor(cursors_[cursor]);
    SDL_ShowCursor(SDL_TRUE);
}

void GlWindow::apply_commands(const std::vector<WindowCommand>& commands, bool& close) {
    for (const WindowCommand& c : commands) {
        if (auto* t = std::get_if<SetTitle>(&c)) SDL_SetWindowTitle(window_, t->title.c_str());
        // Restore brings a minimised window back; SDL's restore would also
        // take a maximized window out of its maximized state.
        if (std::holds_alternative<Restore>(c) && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED))
            SDL_RestoreWindow(window_);
        if (std::holds_alternative<Focus>(c)) SDL_RaiseWindow(window_);
        if (std::holds_alternative<Close>(c)) close = true;
        // CancelClose: a close request closes nothing by itself, so there is nothing to undo.
    }
}

bool GlWindow::frame(const std::function<void(Frame&)>& update) {
    SDL_GL_MakeCurrent(window_, gl_);
    int w = 0, h = 0, fw = 0, fh = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &fw, &fh);
    uint64_t counter = SDL_GetPerformanceCounter();
    float dt = static_cast<float>(static_cast<double>(counter - last_counter_) /
                                  static_cast<double>(SDL_GetPerformanceFrequency()));
    last_counter_ = counter;
    Uint32 flags = SDL_GetWindowFlags(window_);
    Frame& f = driver_->begin_frame(ImVec2(float(w), float(h)), ImVec2(float(fw), float(fh)), dt,
                                    repaint_->clock ? repaint_->clock() : steady_milliseconds());
    f.window_focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    ImGui_ImplOpenGL3_NewFrame();
    if (update) update(f);
    ImDrawData* draw = driver_->end_frame();
    // The atlas is on the GPU once the renderer has drawn a frame: its pixels
    // on our side (4 MB at 100 %, and the RGBA copy made for the renderer's
    // first upload) go, and with them the allocator's free memory of the
    // start or of the rebuild. A new zoom builds the atlas from the fonts,
    // uploads it and frees the pixels again.
    if (ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        atlas && atlas->TexID && (atlas->TexPixelsAlpha8 || atlas->TexPixelsRGBA32)) {
        atlas->ClearTexData();
        heap::release_free_memory();
    }
    bool close = false;
    apply_commands(f.commands, close);
    update_text_input();
    update_cursor();
    glViewport(0, 0, fw, fh);
    Rgba clear = colour(Colour::WindowBackground);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw);
    return close;
}

void GlWindow::swap() { SDL_GL_SwapWindow(window_); }

Image GlWindow::read_pixels() const {
    int fw = 0, fh = 0;
    SDL_GL_GetDrawableSize(window_, &fw, &fh);
    Image image;
    image.width = fw;
    image.height = fh;
    image.pixels.resize(size_t(fw) * fh * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    // OpenGL's rows run bottom to top.
    std::vector<unsigned char> row(size_t(fw) * 4);
    for (int y = 0; y < fh / 2; ++y) {
        unsigned char* a = image.pixels.data() + size_t(y) * fw * 4;
        unsigned char* b = image.pixels.data() + size_t(fh - 1 - y) * fw * 4;
        std::copy(a, a + row.size(), row.data());
        std::copy(b, b + row.size(), a);
        std::copy(row.begin(), row.end(), b);
    }
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;  // the window is opaque
    return image;
}

}  // namespace ui
