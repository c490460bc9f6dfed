/*
 * Starts real programs through the spawn functions and looks at the outcome from outside. A plain
 * spawn is judged by the files a program leaves in a fresh folder or by the error returned at
 * once, a watched one by the end that its callback delivers. Starting does not wait for the
 * program, so the tests poll, sleep or wait on a condition variable before they judge.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Folder : platform_test::Folder {
    Folder() : platform_test::Folder("tessaryn-spawn-") {}
};

// Polls because a started program may not have done its work when spawn returns: 500 tries 10 ms
// apart give it about five seconds.
bool appears(const fs::path& p) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Spawn, StartsAProgramWithItsArgumentsAsTheyAre) {
    Folder f;
    fs::path source = f.path / "source.txt";
    std::ofstream(source) << "x";
    // Text that a shell would split and run stays one argument: the copy gets
    // exactly this name and nothing else runs.
    std::string target_name = "copy; touch pwned $(touch pwned2)";
    auto r = platform::spawn("/bin/cp", {source.string(), (f.path / target_name).string()});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(appears(f.path / target_name));
    EXPECT_FALSE(fs::exists(f.path / "pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

TEST(Spawn, AFileThatIsNoProgramIsAnError) {
    Folder f;
    fs::path text = f.path / "Tessaryn-1.0.0-setup.exe";
    std::ofstream(text) << "not a program at all\n";
    ::chmod(text.c_str(), 0755);
    // The execute bit is set, so the permission check passes and the start fails on the content.
    auto r = platform::spawn(text, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text.string() + ": Exec format error");

    fs::path no_permission = f.path / "plain.exe";
    // A real program, so that the missing execute bit is all that stands in its way.
    fs::copy_file("/bin/true", no_permission);
    ::chmod(no_permission.c_str(), 0644);
    auto r2 = platform::spawn(no_permission, {});
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), no_permission.string() + ": Permission denied");

    auto r3 = platform::spawn(f.path / "missing.exe", {});
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error(), (f.path / "missing.exe").string() + ": No such file or directory");
}

TEST(Spawn, AShellScriptWithoutAnInterpreterLineIsNotHandedToAShell) {
    Folder f;
    fs::path script = f.path / "script.exe";
    std::ofstream(script) << "touch " << (f.path / "ran").string() << "\n";
    ::chmod(script.c_str(), 0755);
    EXPECT_FALSE(platform::spawn(script, {}));
    // Gives a shell, had one been started, time to create the file; without the pause the check
    // below could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(f.path / "ran"));
}

// The watching thread says how the program ended: its exit status, or the
// signal that ended it.
TEST(Spawn, AWatchedProgramsEndIsReported) {
    struct Case {
        std::string script;
        bool signalled;
        int code;
    };
    // In the shell, $$ is its own process id, so the third script ends itself with signal 9. The
    // code is then the bare signal number 9, not the 137 that a shell would report for it.
    const std::vector<Case> cases{{"exit 0", false, 0}, {"exit 3", false, 3}, {"kill -9 $$", true, 9}};
    for (const Case& c : cases) {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<platform::ProgramEnd> end;
        auto r = platform::spawn_watched("/bin/sh", {"-c", c.script}, [&](platform::ProgramEnd e) {
            // Notifying under the lock keeps the waiting test from going on, and so from
            // destroying cv, until notify_all has returned.
            std::lock_guard lock(mutex);
            end = e;
            cv.notify_all();
        });
        ASSERT_TRUE(r) << r.error();
        std::unique_lock lock(mutex);
        // The predicate also covers a program that ended before the wait began, when its
        // notification found nobody waiting.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return end.has_value(); })) << c.script;
        EXPECT_EQ(end->signalled, c.signalled) << c.script;
        EXPECT_EQ(end->code, c.code) << c.script;
    }
}

}  // namespace
