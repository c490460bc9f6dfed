// Smoke test of the real program under an X server: starts it with its
// folders in a temporary place and no sound device, finds its window by
// title, checks the window's properties, grabs its picture into a PNG and
// looks for the panels' fills, then closes it the way a window manager would
// and expects a clean exit.
//
//   shell_smoke <program> <png>
//   shell_smoke --no-display <program>   (without a display: "Error: ..." and exit code 1)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/screenshot.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "untitled - Tessaryn Free (beta)";

int failures = 0;
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

std::optional<std::string> window_name(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) != Success || !data)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

std::optional<Window> find_window(Display* d, Window root) {
    Window parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
        if (window_name(d, children[i]) == std::string(kTitle))
            found = children[i];
        else
            found = find_window(d, children[i]);
    }
    if (children) XFree(children);
    return found;
}

std::vector<Atom> atom_list(Display* d, Window w, const char* property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const Atom* a = reinterpret_cast<const Atom*>(data);
        atoms.assign(a, a + count);
        XFree(data);
    }
    return atoms;
}

unsigned long icon_items(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data)
        XFree(data);
    return count;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    struct Px {
        int r, g, b;
    };
    Px at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    bool is(int x, int y, int r, int g, int b) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const Px p = at(x, y);
        return std::abs(p.r - r) <= 1 && std::abs(p.g - g) <= 1 && std::abs(p.b - b) <= 1;
    }
    // Whether a run of at least `run` pixels of the colour lies on column x between y0 and y1.
    bool column_has(int x, int y0, int y1, int r, int g, int b, int run) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
            n = is(x, y, r, g, b) ? n + 1 : 0;
            if (n >= run) return true;
        }
        return false;
    }
};

std::optional<Picture> grab(Display* d, Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Picture p;
    p.width = attrs.width;
    p.height = attrs.height;
    p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            unsigned char* o = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            o[0] = static_cast<unsigned char>((px & image->red_mask) >> 16);
            o[1] = static_cast<unsigned char>((px & image->green_mask) >> 8);
            o[2] = static_cast<unsigned char>(px & image->blue_mask);
            o[3] = 255;
        }
    XDestroyImage(image);
    return p;
}

// The status line's fill along the bottom edge: the program has drawn a frame.
bool drawn(const Picture& p) { return p.is(p.width / 2, p.height - 3, 20, 21, 23); }

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace

// Runs the program with no display at all and reads its standard error.
int no_display(const char* program) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tessaryn_nodisplay_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("APPDATA", home.c_str(), 1);
    setenv("LOCALAPPDATA", home.c_str(), 1);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    char* args[] = {const_cast<char*>(program), nullptr};
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) return 1;
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(home);
    std::printf("standard error: %s", err.c_str());
    check(WIFEXITED(status) && WEXITSTATUS(status) == 1, "exit code 1 without a display");
    // The program's own line is the last one (libraries may have spoken before it).
    const size_t last_line = err.size() > 1 ? err.rfind('\n', err.size() - 2) : std::string::npos;
    const std::string last = last_line == std::string::npos ? err : err.substr(last_line + 1);
    check(last.rfind("Error: ", 0) == 0 && last.back() == '\n', "\"Error: ...\" on standard error");
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--no-display") return no_display(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: shell_smoke <program> <png>\n");
        return 2;
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tessaryn_smoke_" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "roaming" / "Tessaryn");
    std::filesystem::create_directories(home / "local");
    // No start window, no feed fetch: the test makes no network request.
    std::ofstream(home / "roaming" / "Tessaryn" / "settings.json") << R"({"show_start":false,"check_updates":false})";
    setenv("APPDATA", (home / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
    setenv("USERPROFILE", home.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    // The program makes and drops windows while the search walks the tree; a
    // window gone between the listing and the query is an error to skip, not
    // a reason for Xlib's default handler to end this process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto started = Clock::now();
    pid_t pid = 0;
    char* args[] = {argv[1], nullptr};
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[1]);
        return 1;
    }

    std::optional<Window> window;
    std::optional<Picture> picture;
    const auto give_up = started + std::chrono::seconds(20);
    while (Clock::now() < give_up && !(picture && drawn(*picture))) {
        if (!window) window = find_window(d, DefaultRootWindow(d));
        if (window) picture = grab(d, *window);
        if (!(picture && drawn(*picture))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    check(window.has_value(), std::string("window found by _NET_WM_NAME \"") + kTitle + "\"");
    if (!window) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    const double first_frame = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("time to the first drawn frame: %.3f s\n", first_frame);
    // The program draws its first frames again at once while the panels settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (auto settled = grab(d, *window)) picture = settled;

    // Properties.
    const std::vector<Atom> state = atom_list(d, *window, "_NET_WM_STATE");
    const Atom max_v = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom max_h = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    check(std::find(state.begin(), state.end(), max_v) != state.end(), "_NET_WM_STATE_MAXIMIZED_VERT");
    check(std::find(state.begin(), state.end(), max_h) != state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    XSizeHints hints{};
    long supplied = 0;
    const bool have_hints = XGetWMNormalHints(d, *window, &hints, &supplied);
    check(
        have_hints && (hints.flags & PMinSize) && hints.min_width == 1000 && hints.min_height == 620,
        "minimum size 1000x620 (got " + std::to_string(hints.min_width) + "x" + std::to_string(hints.min_height) + ")");
    check(icon_items(*&d, *window) >= 2 + 256 * 256, "_NET_WM_ICON holds a 256x256 icon");
    // Desktops group windows and find their icons by the class: the program's
    // name, not the executable's file name.
    XClassHint class_hint{};
    std::string res_name, res_class;
    if (XGetClassHint(d, *window, &class_hint)) {
        if (class_hint.res_name) res_name = class_hint.res_name;
        if (class_hint.res_class) res_class = class_hint.res_class;
        XFree(class_hint.res_name);
        XFree(class_hint.res_class);
    }
    check(res_class == "Tessaryn" && res_name == "Tessaryn",
          "WM_CLASS \"Tessaryn\", \"Tessaryn\" (got \"" + res_name + "\", \"" + res_class + "\")");

    // The picture and the panels' fills.
    check(picture && drawn(*picture), "a frame was drawn");
    if (picture) {
        ui::Image image{picture->width, picture->height, picture->rgba};
        check(ui::write_png(argv[2], image).has_value(), std::string("picture written to ") + argv[2]);
        const Picture& p = *picture;
        const int w = p.width, h = p.height;
        check(p.column_has(w - 22, 100, h - 40, 20, 21, 23, 100), "tab strip fill at the right edge");
        // In the inspector's left margin: its middle is full of the Voice page.
        check(p.column_has(w - 44 - 296, h / 3, h - 40, 30, 31, 34, 100), "inspector fill left of the tab strip");
        check(p.is(w / 3, h - 3, 20, 21, 23), "status line fill at the bottom");
        check(p.column_has(w * 3 / 5, 0, 140, 32, 33, 36, 20), "toolbar fill under the menu");
        // The tracks panel's first line: the ruler beside the add-track
        // buttons has no background of its own, 28 points of the panel's fill.
        check(p.column_has(w / 3, 60, h / 2, 28, 29, 32, 25), "tracks panel fill");
        check(p.column_has(w / 3, h / 2, h - 20, 26, 27, 30, 30), "lane plot fill above the status line");
    }

    // Close it as a window manager would.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = *window;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, *window, False, NoEventMask, &close);
    XFlush(d);
    const std::optional<int> code = wait_exit(pid, std::chrono::seconds(5));
    check(code == 0, "exit code 0 within 5 s after WM_DELETE_WINDOW");
    if (!code) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(d);
    std::filesystem::remove_all(home);
    return failures == 0 ? 0 : 1;
}
