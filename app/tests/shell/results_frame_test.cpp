// What workers hand the frame shows in an idle window, with no input: the
// headless window is run as the window loop runs the real one (it paints
// what is due within 100 ms of its fake clock and otherwise sleeps until a
// worker asks for a frame), and each result must reach the screen: the
// export's final text and the toolbar's button, an imported clip's track and
// the title's unsaved mark, the clips of an opened project, and the failure
// of the program that opens a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app_for_tests.h"
#include "fake_file_dialogs.h"
#include "model/project_file.h"
#include "shell/app.h"
#include "shell/export_actions.h"
#include "sound_test_support.h"
#include "test_user.h"
#include "ui/headless.h"

namespace {

namespace fs = std::filesystem;
using sound_test::EnvGuard;
using sound_test::TempFolder;

constexpr int64_t kWakeMs = 100;

// A worker held until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

// The App in a headless window, with what the last frame showed.
struct Screen {
    App app = shell_test::quiet_app();
    ui::HeadlessWindow window;
    shell_test::FakeFileDialogs dialogs;
    // The status text at the start and at the end of the last frame: when
    // both are the same, that is the text its status line drew.
    std::string status_before, status_after;
    shell_test::TestUser user{window, [this](ui::Frame& f) {
                                  status_before = app.status_text;
                                  app.update(f);
                                  status_after = app.status_text;
                              }};

    Screen() {
        app.services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs; };
    }

    bool status_shows(const std::string& text) const { return status_before == text && status_after == text; }
    std::string title() const {
        for (auto it = window.commands.rbegin(); it != window.commands.rend(); ++it)
            if (auto* t = std::get_if<ui::SetTitle>(&*it)) return t->title;
        return "";
    }
    bool button_shows(const std::string& name, bool enabled) const {
        std::optional<ui::AccessNode> node = user.find(name);
        return node && node->role == ui::AccessRole::Button && node->enabled == enabled;
    }

    // Whether the loop, with no input, would paint within `ms` of its clock.
    bool wakes_within(int64_t ms) {
        const auto& state = window.driver().repaint_state();
        const int64_t deadline = state->deadline.load();
        return state->requests.load() > 0 || (deadline != ui::RepaintState::kNever && deadline <= window.now_ms + ms);
    }

    // Runs the window as the loop would with no input until `shown` holds in
    // a window that has nothing more due, or 30 s of waiting pass. Frames due
    // within kWakeMs are painted (the fake clock moved on to them); a later
    // deadline, or none, means sleeping until a worker asks for a frame.
    bool idle_until(const std::function<bool()>& shown) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            user.settle(200);
            const bool due = wakes_within(kWakeMs);
            if (!due && shown()) return true;
            if (due) {
                const auto& state = window.driver().repaint_state();
                const int64_t deadline = state->deadline.load();
                if (state->requests.load() == 0 && deadline != ui::RepaintState::kNever)
                    window.now_ms = std::max(window.now_ms, deadline - 16);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TrackData one_second_vocal(const TrackData& like) {
    TrackData t = like;
    t.notes = {shell_test::note_at(0, 960)};
    return t;
}

audio::DecodedAudioHandle one_second_clip() {
    std::vector<float> samples(48000 * 2, 0.25f);
    return std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(samples)));
}

struct HandOff {
    std::string name;
    bool held;  // the worker waits for the gate
    // Sets the screen up and starts the worker (held by the gate where one is used).
    std::function<void(Screen&, Gate&, const fs::path& folder)> start;
    // What the screen shows once the result is in.
    std::function<bool(Screen&, const fs::path& folder)> shown;
};

TEST(WorkerResults, EachShowsInAnIdleWindowWithoutInput) {
    const std::vector<HandOff> cases{
        {"export end", false,
         [](Screen& s, Gate&, const fs::path& folder) {
             s.app.project.tracks = {one_second_vocal(s.app.project.tracks.at(0))};
             open_export_dialog(s.app);
             s.app.export_dialog.folder = folder.string();
             s.app.export_dialog.file_name = "song";
             s.user.settle();
             ASSERT_TRUE(s.idle_until([&] { return s.button_shows("Export", true); }));
             // A short song: the export may well end while the click's frames run.
             s.user.click("Export");
         },
         [](Screen& s, const fs::path& folder) {
             return s.status_shows("Exported 1 file to " + folder.string()) && s.button_shows("Export audio", true) &&
                    fs::exists(folder / "song.wav");
         }},
        {"audio import", true,
         [](Screen& s, Gate& gate, const fs::path& folder) {
             s.dialogs.answers.push_back(folder / "guide.wav");
             s.app.services.decode_audio = [&gate](const fs::path&) -> Result<audio::DecodedAudioHandle> {
                 gate.wait();
                 return one_second_clip();
             };
             s.user.settle();
             s.user.click("Add audio");
             ASSERT_TRUE(s.app.audio_import);
         },
         [](Screen& s, const fs::path& folder) {
             return s.status_shows("Imported " + (folder / "guide.wav").string() +
                                   " (1.0 s). It is saved as a WAV next to the project.") &&
                    s.title() == "* untitled - Tessaryn Free (beta)" && s.app.project.tracks.size() == 2;
         }},
        {"clips of an opened project", true,
         [](Screen& s, Gate& gate, const fs::path& folder) {
             Project song = Project::new_default();
             song.tracks.push_back(TrackData::new_named("take", "take.wav"));
             ASSERT_TRUE(save_project_file(song, folder / "song.tessaryn"));
             s.app.services.decode_audio = [&gate](const fs::path&) -> Result<audio::DecodedAudioHandle> {
                 gate.wait();
                 return one_second_clip();
             };
             s.user.settle();
             s.app.open_path(folder / "song.tessaryn");
             ASSERT_TRUE(s.app.clip_loading);
         },
         [](Screen& s, const fs::path& folder) {
             return !s.app.clip_loading && s.app.audio_cache.contains((folder / "take.wav").string()) &&
                    s.title() == "song - Tessaryn Free (beta)";
         }},
    };
    for (const HandOff& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("tessaryn-results-");
        Gate gate;
        {
            Screen s;
            c.start(s, gate, folder.path);
            if (::testing::Test::HasFatalFailure()) {
                gate.release();
                return;
            }
            // While the worker is held the result is not there.
            s.user.settle();
            if (c.held) {
                EXPECT_FALSE(c.shown(s, folder.path));
            }
            gate.release();
            EXPECT_TRUE(s.idle_until([&] { return c.shown(s, folder.path); }))
                << "status " << s.status_before << " / " << s.status_after << ", title " << s.title();
        }
    }
}

// "Open-source licences" with an opener that starts and then fails, as
// xdg-open does on a desktop without a file manager: the failure reaches the
// status line of the idle window.
TEST(WorkerResults, AnOpenerThatFailsIsReported) {
    TempFolder bin("tessaryn-opener-");
    const fs::path opener = bin.path / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    ::chmod(opener.c_str(), 0755);
    EnvGuard path("PATH", bin.path.string());
    TempFolder install("tessaryn-install-");
    fs::create_directories(install.path / "licenses");

    Screen s;
    s.app.services.executable_path = [&] { return std::optional<fs::path>(install.path / "tessaryn"); };
    s.app.about_open = true;
    s.user.settle();
    const std::string before = s.app.status_text;
    s.user.click("Open-source licences");
    const std::string expected =
        "Could not open " + (install.path / "licenses").string() + ": no program is set up to open it";
    EXPECT_TRUE(s.idle_until([&] { return s.status_shows(expected); }))
        << "status " << s.status_before << " / " << s.status_after;
    EXPECT_NE(before, expected);
}

}  // namespace
