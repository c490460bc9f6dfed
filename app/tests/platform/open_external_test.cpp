/*
 * Covers finding a program on PATH, handing a target to the desktop's opener and explaining why
 * that opener failed. Fake xdg-open scripts are laid out in a temporary folder and PATH is pointed
 * at them. Most tests pass a spawn function that only records its call or fails on purpose, so
 * nothing is started; the last one runs a real script and waits for its failure to be reported.
 */
#include "platform/open_external.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Folder : platform_test::Folder {
    Folder() : platform_test::Folder("tessaryn-open-") {}
    fs::path program(const fs::path& folder, const std::string& name, unsigned mode = 0755) const {
        fs::create_directories(folder);
        fs::path p = folder / name;
        // The stream closes at the end of this statement and creates the file without execute
        // permission, so the mode has to be set afterwards.
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), mode);
        return p;
    }
};

struct Recorded {
    fs::path program;
    std::vector<std::string> args;
    int calls = 0;
};

platform::SpawnFunction recorder(Recorded& r) {
    // The record is captured by reference, so it must outlive the returned function.
    return [&r](const fs::path& program, const std::vector<std::string>& args) -> Result<void> {
        r.program = program;
        r.args = args;
        ++r.calls;
        return {};
    };
}

TEST(FindOnPath, TakesTheFirstExecutableFileInOrder) {
    Folder f;
    fs::path a = f.path / "a", b = f.path / "b", c = f.path / "c";
    f.program(a, "xdg-open", 0644);          // not executable
    fs::create_directories(b / "xdg-open");  // a folder of that name
    fs::path wanted = f.program(c, "xdg-open");
    f.program(f.path / "d", "xdg-open");
    // The search must pass over a plain file without execute permission, an empty entry, a
    // relative entry and a folder named xdg-open before it reaches c. The copy in d is also
    // runnable but comes later.
    std::string path = a.string() + "::relative:" + b.string() + ":" + c.string() + ":" + (f.path / "d").string();
    auto found = platform::find_on_path("xdg-open", path);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, wanted);
}

TEST(FindOnPath, NothingForAbsentNamesOrNamesWithASlash) {
    Folder f;
    f.program(f.path, "tool");
    EXPECT_FALSE(platform::find_on_path("other", f.path.string()));
    // An empty name joined to a folder gives the folder itself, which is no program.
    EXPECT_FALSE(platform::find_on_path("", f.path.string()));
    EXPECT_FALSE(platform::find_on_path("../tool", (f.path / "x").string()));
    EXPECT_FALSE(platform::find_on_path("tool", ""));
}

// Replaces PATH for the whole process while it lives, and puts it back even when an ASSERT leaves
// the test early.
struct PathOverride {
    std::string old;
    bool had;
    explicit PathOverride(const std::string& value) {
        const char* p = std::getenv("PATH");
        had = p != nullptr;
        // Copied before setenv runs, since the pointer from getenv may no longer be valid after
        // that. The flag keeps an unset PATH apart from an empty one.
        if (had) old = p;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() {
        if (had)
            ::setenv("PATH", old.c_str(), 1);
        else
            ::unsetenv("PATH");
    }
};

TEST(OpenExternally, HandsTheTargetAsTheOpenersOneArgument) {
    Folder f;
    fs::path opener = f.program(f.path / "bin", "xdg-open");
    PathOverride path((f.path / "bin").string());
    // The spaces, $( ), & and ; would be split or expanded by a shell; they must arrive unchanged
    // in a single argument.
    for (std::string target : {std::string("https://example.org/a b?c=$(x)&d;e"), (f.path / "my folder").string()}) {
        Recorded r;
        auto result = platform::open_externally(target, recorder(r));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(r.program, opener);
        ASSERT_EQ(r.args.size(), 1u);
        EXPECT_EQ(r.args[0], target);
    }
}

TEST(OpenExternally, RefusesOptionsAndReportsAMissingOpener) {
    Folder f;
    f.program(f.path / "bin", "xdg-open");
    {
        PathOverride path((f.path / "bin").string());
        // A target that starts with a dash would be taken by the opener as an option, so it is
        // refused before anything is spawned, as is an empty one.
        for (std::string target : {std::string("--help"), std::string("-x"), std::string()}) {
            Recorded r;
            auto result = platform::open_externally(target, recorder(r));
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "cannot open " + target);
            EXPECT_EQ(r.calls, 0);
        }
    }
    // This folder is never created, so the search has nowhere to find an opener.
    PathOverride empty((f.path / "nothing").string());
    Recorded r;
    auto result = platform::open_externally("https://example.org", recorder(r));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no program to open https://example.org with");
    EXPECT_EQ(r.calls, 0);
}

TEST(OpenExternally, ASpawnFailureIsPassedOn) {
    Folder f;
    f.program(f.path / "bin", "xdg-open");
    PathOverride path((f.path / "bin").string());
    auto failing = [](const fs::path&, const std::vector<std::string>&) -> Result<void> { return fail("it broke"); };
    auto result = platform::open_externally("/tmp", failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "it broke");
}

TEST(OpenExternally, WhyTheOpenerFailed) {
    struct Case {
        platform::ProgramEnd end;
        std::optional<std::string> text;
    };
    // The first member tells whether a signal ended the program, and the second is then the signal
    // number, otherwise the exit status. Status 0 gives no text, 2 to 4 have their own wording,
    // and 1 falls back to naming the number.
    const std::vector<Case> cases{
        {{false, 0}, std::nullopt},
        {{false, 2}, "it was not found"},
        {{false, 3}, "no program is set up to open it"},
        {{false, 4}, "the program that opens it failed"},
        {{false, 1}, "xdg-open ended with status 1"},
        {{true, 15}, "xdg-open was ended by signal 15"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::opener_failure(c.end), c.text) << c.end.code;
}

// A real opener that starts and then fails, as xdg-open does without a file
// manager: the watched open reports it once the opener has ended.
TEST(OpenExternally, AWatchedOpenerThatFailsIsReported) {
    Folder f;
    fs::create_directories(f.path / "bin");
    const fs::path opener = f.path / "bin" / "xdg-open";
    // The script needs only the shell's built-in exit, so it runs even though PATH holds nothing
    // but this folder.
    std::ofstream(opener) << "#!/bin/sh\nexit 3\n";
    ::chmod(opener.c_str(), 0755);
    PathOverride path((f.path / "bin").string());
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> why;
    auto result = platform::open_externally_watched("/tmp", [&](std::string text) {
        std::lock_guard lock(mutex);
        why = std::move(text);
        // Notifying under the lock keeps the waiting test from returning, and destroying these
        // locals, before the call is done.
        cv.notify_all();
    });
    ASSERT_TRUE(result) << result.error();
    std::unique_lock lock(mutex);
    // The predicate also covers a callback that ran before the wait began, when the notification
    // has already passed.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return why.has_value(); }));
    EXPECT_EQ(*why, "no program is set up to open it");
}

}  // namespace
