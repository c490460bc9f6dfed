// The frame's intake of later starts' messages, and the close that lets a
// following start have a window of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <variant>

#include "app_for_tests.h"
#include "model/project_file.h"
#include "platform/instance.h"
#include "shell/instance.h"
#include "ui/headless.h"

namespace fs = std::filesystem;

namespace {

// Frames, a couple of milliseconds apart, while `going` holds, for at most
// 10 s: the watcher and the open run on threads of their own, and a loaded
// machine may take far longer than a count of frames allows.
template <class Going, class Each>
void frames_while(ui::HeadlessWindow& window, App& app, Going going, Each each) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (going() && std::chrono::steady_clock::now() < until) {
        each();
        window.frame([&](ui::Frame& f) { app.update(f); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(InboxFrame, AMessageRestoresThenFocusesThenOpens) {
    char tmpl[] = "/tmp/tessaryn-inbox-frame-XXXXXX";
    const fs::path root(mkdtemp(tmpl));
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    fs::create_directories(root / "run");
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    // This process is the first instance: it holds the lock.
    ASSERT_FALSE(instance::hand_off_to_running_instance(std::nullopt));
    const fs::path inbox = root / "inbox";
    fs::create_directories(inbox);
    ::chmod(inbox.c_str(), 0700);
    ASSERT_TRUE(save_project_file(Project::new_default(), root / "p.tessaryn"));
    {
        shell_test::AppWithHost fixture;
        App& app = fixture.app;
        app.services.settings_path = [&] { return std::optional<fs::path>(root / "settings.json"); };
        app.inbox_receiver = instance::InboxWatcher::start(
            inbox, [] {}, std::chrono::milliseconds(5));
        // Give the watcher its first look (left-over messages are dropped).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const fs::path msg = inbox / (instance::message_name(1, 1) + ".msg");
        std::ofstream(msg, std::ios::binary) << (root / "p.tessaryn").string();
        ::chmod(msg.c_str(), 0600);

        ui::HeadlessWindow window;
        frames_while(
            window, app, [&] { return app.status_text.find("Opened") == std::string::npos; }, [] {});
        EXPECT_EQ(app.status_text, "Opened p.tessaryn (1 tracks, 0 notes)");
        size_t restore = window.commands.size(), focus = window.commands.size();
        for (size_t i = 0; i < window.commands.size(); ++i) {
            if (std::holds_alternative<ui::Restore>(window.commands[i]) && restore == window.commands.size())
                restore = i;
            if (std::holds_alternative<ui::Focus>(window.commands[i]) && focus == window.commands.size()) focus = i;
        }
        ASSERT_LT(restore, window.commands.size());
        EXPECT_EQ(focus, restore + 1);

        // Closing stops the watcher before the window goes.
        window.request_close();
        window.frame([&](ui::Frame& f) { app.update(f); });
        EXPECT_FALSE(app.inbox_receiver.running());
        // ... and the lock is free for the next start.
        platform::InstanceLock::State state = platform::InstanceLock::State::Busy;
        auto next = platform::InstanceLock::try_lock(*instance::instance_lock_path(), state);
        ASSERT_TRUE(next);
        EXPECT_EQ(state, platform::InstanceLock::State::Held);
        EXPECT_TRUE(std::any_of(window.commands.begin(), window.commands.end(),
                                [](const ui::WindowCommand& c) { return std::holds_alternative<ui::Close>(c); }));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// An idle window still shows what came: the handed-over file asks for the next
// frame (whose title names it), and while its clip decodes the frame looks
// again within 100 ms.
TEST(InboxFrame, AnIdleWindowShowsTheOpenedFileAndItsClipsWithoutInput) {
    char tmpl[] = "/tmp/tessaryn-inbox-idle-XXXXXX";
    const fs::path root(mkdtemp(tmpl));
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    const fs::path inbox = root / "inbox";
    fs::create_directories(inbox);
    ::chmod(inbox.c_str(), 0700);
    Project song = Project::new_default();
    song.tracks.push_back(TrackData::new_named("take", "take.wav"));
    ASSERT_TRUE(save_project_file(song, root / "song.tessaryn"));
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        shell_test::AppWithHost fixture;
        App& app = fixture.app;
        app.services.settings_path = [&] { return std::optional<fs::path>(root / "settings.json"); };
        app.services.decode_audio = [&](const fs::path&) -> Result<audio::DecodedAudioHandle> {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return released; });
            return fail("not here");
        };
        app.inbox_receiver = instance::InboxWatcher::start(
            inbox, [] {}, std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::ofstream(inbox / (instance::message_name(1, 1) + ".msg"), std::ios::binary)
            << (root / "song.tessaryn").string();

        ui::HeadlessWindow window;
        const std::shared_ptr<ui::RepaintState>& repaint = window.driver().repaint_state();
        frames_while(
            window, app, [&] { return app.status_text.find("Opened") == std::string::npos; },
            [&] { repaint->requests = 0; });
        ASSERT_EQ(app.status_text, "Opened song.tessaryn (2 tracks, 0 notes)");
        EXPECT_GT(repaint->requests.load(), 0);  // the title follows in the next frame
        window.frame([&](ui::Frame& f) { app.update(f); });
        EXPECT_EQ(app.window_title, "song - Tessaryn Free (beta)");

        repaint->deadline = ui::RepaintState::kNever;
        window.frame([&](ui::Frame& f) { app.update(f); });
        EXPECT_LE(repaint->deadline.load(), window.now_ms + 100);  // still decoding: look again soon
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
        frames_while(
            window, app, [&] { return app.clip_loading; }, [] {});
        EXPECT_EQ(app.status_text, "Opened song.tessaryn (2 tracks, 0 notes). 1 audio file(s) could not be found");
        app.inbox_receiver.stop();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
