// The single running instance with real processes under an X server: a
// project with an imported WAV is saved; the editor is started; a second
// start of the same program with the project (as a relative path) hands it
// over and ends; the running window opens it (its title names the song) and,
// on Space, plays the clip. SDL's disk audio driver writes what the program
// plays to a file, which must hold the WAV's samples.
//
//   handoff_tests   (under xvfb-run; skipped without a display)
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav.h"
#include "shell/app_for_tests.h"
#include "shell/fake_file_dialogs.h"

// Last: Xlib's macros (None, True, Status ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kClipFrames = 24000;  // 0.5 s at 48 kHz

// Polls `done` every 10 ms for at most `limit`; true when it held.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> window_name(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// Every window whose title ends with the program's name, in tree order.
void program_windows(Display* d, Window root, std::vector<Window>& out) {
    Window parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        if (auto name = window_name(d, children[i]); name && name->ends_with(" - Tessaryn Free (beta)"))
            out.push_back(children[i]);
        else
            program_windows(d, children[i], out);
    }
    if (children) XFree(children);
}

// The status line's fill at the bottom edge: the program has drawn a frame
// (and so has made its App, with the inbox watcher running).
bool drawn(Display* d, Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable || attrs.height < 10) return false;
    XImage* image = XGetImage(d, w, attrs.width / 2, attrs.height - 3, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long px = XGetPixel(image, 0, 0);
    const int r = static_cast<int>((px & image->red_mask) >> 16), g = static_cast<int>((px & image->green_mask) >> 8),
              b = static_cast<int>(px & image->blue_mask);
    XDestroyImage(image);
    return std::abs(r - 20) <= 1 && std::abs(g - 21) <= 1 && std::abs(b - 23) <= 1;
}

struct Child {
    pid_t pid = 0;
    std::optional<int> exit_code;
    bool wait(std::chrono::milliseconds limit) {
        return poll_until(
            [&] {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) != pid) return false;
                exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
    }
    void kill_if_running() {
        if (pid > 0 && !exit_code) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            exit_code = -1;
        }
    }
};

Child start(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    Child c;
    const int rc = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) c.pid = 0;
    return c;
}

std::vector<float> read_floats(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        if (!display_) GTEST_SKIP() << "no X display";
        // Windows come and go while the tree is walked; such errors are skipped.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        root_ = fs::temp_directory_path() / ("tessaryn_handoff_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "roaming" / "Tessaryn");
        fs::create_directories(root_ / "local");
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        std::ofstream(root_ / "roaming" / "Tessaryn" / "settings.json")
            << R"({"show_start":false,"check_updates":false})";
        setenv("APPDATA", (root_ / "roaming").c_str(), 1);
        setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
        setenv("USERPROFILE", root_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (root_ / "played.raw").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
    }
    void TearDown() override {
        for (Child* c : {&first_, &second_}) c->kill_if_running();
        if (display_) XCloseDisplay(display_);
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    std::vector<Window> windows() {
        std::vector<Window> out;
        program_windows(display_, DefaultRootWindow(display_), out);
        return out;
    }

    Display* display_ = nullptr;
    fs::path root_;
    Child first_, second_;
};

TEST_F(HandOff, ASecondStartHandsTheProjectToTheRunningWindowWhichPlaysItsClip) {
    // A WAV of distinct samples on each side, never silent, below the limiter.
    std::vector<float> clip(kClipFrames * 2);
    uint32_t seed = 12345;
    for (float& s : clip) {
        seed = seed * 1664525u + 1013904223u;
        const float u = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);  // 0..1
        s = (u < 0.5f ? -1.0f : 1.0f) * (0.05f + 0.3f * std::fabs(u - 0.5f) * 2.0f);
    }
    const fs::path wav = root_ / "takes" / "guide.wav";
    fs::create_directories(wav.parent_path());
    ASSERT_TRUE(audio::write_wav_file(wav, clip, 48000, audio::WavBits::Float32, false));

    // Imported and saved as the editor does it.
    const fs::path project = root_ / "song.tessaryn";
    {
        shell_test::AppWithHost fixture;
        shell_test::FakeFileDialogs dialogs;
        App& app = fixture.app;
        app.services.file_dialogs = [&]() -> platform::FileDialogs& { return dialogs; };
        // Its recent list goes elsewhere: the editor's own settings stay as written above.
        app.services.settings_path = [&] { return std::optional<fs::path>(root_ / "scratch-settings.json"); };
        dialogs.answers = {wav, project};
        app.import_audio();
        ASSERT_TRUE(poll_until([&] { return !app.take_audio_import(); }, std::chrono::seconds(20)));
        ASSERT_EQ(app.project.tracks.size(), 2u) << app.status_text;
        app.save_project(false);
        ASSERT_EQ(app.status_text, "Saved " + project.string());
        ASSERT_TRUE(fs::exists(root_ / "song audio" / "guide.wav"));
    }

    first_ = start({TESSARYN_PROGRAM}, root_);
    ASSERT_GT(first_.pid, 0);
    Window window = 0;
    ASSERT_TRUE(poll_until(
        [&] {
            auto found = windows();
            if (found.size() == 1 && drawn(display_, found[0])) window = found[0];
            return window != 0;
        },
        std::chrono::seconds(30)))
        << "the first window never drew";
    EXPECT_EQ(window_name(display_, window), "untitled - Tessaryn Free (beta)");

    // The second start, from the project's folder with a relative path.
    const auto handed = Clock::now();
    second_ = start({TESSARYN_PROGRAM, "song.tessaryn"}, root_);
    ASSERT_GT(second_.pid, 0);
    ASSERT_TRUE(second_.wait(std::chrono::seconds(20))) << "the second start did not end";
    EXPECT_EQ(second_.exit_code, 0);
    std::printf("the second start ended after %.3f s\n", std::chrono::duration<double>(Clock::now() - handed).count());
    EXPECT_TRUE(poll_until([&] { return window_name(display_, window) == "song - Tessaryn Free (beta)"; },
                           std::chrono::seconds(20)))
        << "the running window did not open the song";
    EXPECT_EQ(windows().size(), 1u);  // no second window
    const fs::path inbox = root_ / "roaming" / "Tessaryn" / "inbox-Free";
    EXPECT_TRUE(fs::is_empty(inbox));

    // Space plays the song; the clip may still be decoding at the first press,
    // and then nothing plays yet (no sound device is opened).
    const fs::path played = root_ / "played.raw";
    const KeyCode space = XKeysymToKeycode(display_, XK_space);
    std::optional<size_t> first_sound;
    std::vector<float> out;
    auto press_space = [&] {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(display_, space, True, 0);
        XTestFakeKeyEvent(display_, space, False, 0);
        XFlush(display_);
    };
    press_space();
    auto last_press = Clock::now();
    const bool heard = poll_until(
        [&] {
            if (!fs::exists(played)) {
                if (Clock::now() - last_press > std::chrono::seconds(2)) {
                    press_space();
                    last_press = Clock::now();
                }
                return false;
            }
            out = read_floats(played);
            if (!first_sound) {
                for (size_t i = 0; i < out.size(); ++i) {
                    if (out[i] != 0.0f) {
                        first_sound = i / 2;
                        break;
                    }
                }
            }
            return first_sound && out.size() >= (*first_sound + kClipFrames) * 2;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(heard) << "nothing was played";

    // The played frames are the clip's, times the one listening gain.
    const size_t at = *first_sound * 2;
    ASSERT_NE(clip[0], 0.0f);
    const float gain = out[at] / clip[0];
    EXPECT_GT(gain, 0.1f);
    EXPECT_LT(gain, 2.0f);
    size_t differing = 0;
    for (size_t i = 0; i < clip.size(); ++i) {
        if (std::fabs(out[at + i] - clip[i] * gain) > 1e-5f) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "of " << clip.size() << " samples";
    std::printf("%zu samples played as written, gain %.4f\n", clip.size(), gain);

    // A window manager's close: the program ends cleanly.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &close);
    XFlush(display_);
    ASSERT_TRUE(first_.wait(std::chrono::seconds(20)));
    EXPECT_EQ(first_.exit_code, 0);
}

}  // namespace
