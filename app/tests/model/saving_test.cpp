// Saving and reading the user's files of every kind (projects, voice files,
// settings): what a save keeps of the old file, what it refuses, what it
// leaves behind when it is killed, and readers that never wait on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "model/project_file.h"
#include "model/settings.h"
#include "voice/voice_file.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        // The counter separates the folders within this process, and the process id separates
        // processes. The folder is cleared before use, as an earlier process with the same id may
        // have left one behind.
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("tessaryn-saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        // With an error_code, remove_all reports a failure instead of throwing; an exception
        // leaving this destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type and keeps the permissions together with the set-user-ID,
    // set-group-ID and sticky bits.
    return st.st_mode & 07777;
}

size_t files_in(const fs::path& folder) {
    // The braces become a default iterator, which marks the end of a listing. A subfolder counts
    // as one entry, and what is inside it is not counted.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// One kind of user file: its name, a save of a version of it (different
// `version`s give different bytes) and its reader (true when it read a file).
struct Kind {
    const char* name;
    const char* file_name;
    std::function<Result<void>(const fs::path&, int version)> save;
    std::function<bool(const fs::path&)> load;
};

// The settings reader returns plain settings and no Result, so its `load` counts as a success when
// the lyric differs from the default. Its `save` therefore has to change the lyric, and writes
// `la1` for version 1.
const Kind kKinds[] = {
    {"project", "song.tessaryn",
     [](const fs::path& p, int version) {
         Project project = Project::new_default();
         project.key_shift = version;
         return save_project_file(project, p);
     },
     [](const fs::path& p) { return load_project_file(p).has_value(); }},
    {"voice file", "mine.tessarynvoice",
     [](const fs::path& p, int version) {
         VoiceFile voice;
         voice.author = "author " + std::to_string(version);
         return voice.save(p);
     },
     [](const fs::path& p) { return load_voice_file(p).has_value(); }},
    {"settings", "settings.json",
     [](const fs::path& p, int version) {
         Settings settings;
         settings.default_lyric = "la" + std::to_string(version);
         return save_settings_file(settings, p);
     },
     [](const fs::path& p) { return read_settings_file(p).default_lyric != Settings{}.default_lyric; }},
};

TEST(Saving, TheOldFilesModeIsKept) {
    for (const Kind& kind : kKinds) {
        TempFolder dir;
        const fs::path path = dir.path / kind.file_name;
        ASSERT_TRUE(kind.save(path, 1)) << kind.name;
        // The mode is changed after the first save, so a second save that put a new file in place
        // with ordinary permissions would lose it.
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        ASSERT_TRUE(kind.save(path, 2)) << kind.name;
        EXPECT_EQ(mode_of(path), 0600u) << kind.name;
        EXPECT_TRUE(kind.load(path)) << kind.name;
        // Saved by root, another user's file stays theirs.
        if (::geteuid() == 0) {
            // Giving a file to another user normally takes root, so this part runs for root alone.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            ASSERT_TRUE(kind.save(path, 3)) << kind.name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u) << kind.name;
            EXPECT_EQ(st.st_gid, 65534u) << kind.name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << kind.name;
        }
    }
}

TEST(Saving, AReadOnlyFileIsRefusedAndKept) {
    for (const Kind& kind : kKinds) {
        TempFolder dir;
        const fs::path path = dir.path / kind.file_name;
        ASSERT_TRUE(kind.save(path, 1)) << kind.name;
        // Replacing a file by a rename needs rights on the folder and not on the file, so a
        // refusal takes a check of its own. The test makes no exception for root, whom the mode
        // alone would not stop.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        const std::string before = read_all(path);
        auto r = kind.save(path, 2);
        ASSERT_FALSE(r) << kind.name;
        // (The project and settings savers put the path first.)
        EXPECT_TRUE(r.error().ends_with(std::string(kind.file_name) + " is read-only"))
            << kind.name << ": " << r.error();
        EXPECT_EQ(read_all(path), before) << kind.name;
        EXPECT_EQ(mode_of(path), 0444u) << kind.name;
        EXPECT_EQ(files_in(dir.path), 1u) << kind.name;
    }
}

TEST(Saving, ASymbolicLinkIsWrittenThroughToItsFile) {
    for (const Kind& kind : kKinds) {
        TempFolder dir;
        // With link and target in separate folders, the counts at the end show on which side a
        // stray file was left.
        fs::create_directories(dir.path / "real");
        fs::create_directories(dir.path / "links");
        const fs::path real = dir.path / "real" / kind.file_name;
        const fs::path link = dir.path / "links" / kind.file_name;
        ASSERT_TRUE(kind.save(real, 1)) << kind.name;
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        // The `..` counts from the folder of the link and not from the working directory, so a
        // save that follows the link has to resolve it there.
        fs::create_symlink(fs::path("..") / "real" / kind.file_name, link);  // a relative link
        ASSERT_TRUE(kind.save(link, 2)) << kind.name;
        EXPECT_TRUE(fs::is_symlink(link)) << kind.name;
        // This copy lies beside the two folders, where it does not disturb their counts.
        ASSERT_TRUE(kind.save(dir.path / "other", 2)) << kind.name;  // the same bytes, for comparison
        EXPECT_EQ(read_all(real), read_all(dir.path / "other")) << kind.name;
        EXPECT_EQ(mode_of(real), 0640u) << kind.name;
        EXPECT_EQ(files_in(dir.path / "real"), 1u) << kind.name;
        EXPECT_EQ(files_in(dir.path / "links"), 1u) << kind.name;
    }
}

TEST(Saving, NothingLargerThanItsReaderOpensIsSaved) {
    TempFolder dir;
    const fs::path voice_path = dir.path / "big.tessarynvoice";
    ASSERT_TRUE(VoiceFile{}.save(voice_path));
    VoiceFile big;
    // The author alone is as long as the cap, so the rest of the file's text pushes it over.
    big.author = std::string(VOICE_FILE_SIZE_CAP, 'a');
    auto r = big.save(voice_path);
    ASSERT_FALSE(r);
    // This message comes without the path, while the one for the settings below starts with it.
    EXPECT_EQ(r.error(), "the file would be too large to open again (more than 4 MiB)");
    // The refused save must leave the small file from before in place and readable.
    EXPECT_TRUE(load_voice_file(voice_path));

    const fs::path settings_path = dir.path / "settings.json";
    ASSERT_TRUE(save_settings_file(Settings{}, settings_path));
    const std::string before = read_all(settings_path);
    Settings huge;
    huge.default_lyric = std::string(kMaxSettingsFileBytes, 'a');
    auto s = save_settings_file(huge, settings_path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), settings_path.string() + ": the file would be too large to open again (more than 4 MiB)");
    EXPECT_EQ(read_all(settings_path), before);
    EXPECT_EQ(files_in(dir.path), 2u);
}

TEST(Saving, AKilledSavesTemporaryFileIsRemovedByTheNextSaveThere) {
    for (const Kind& kind : kKinds) {
        TempFolder dir;
        const fs::path path = dir.path / kind.file_name;
        ASSERT_TRUE(kind.save(path, 1)) << kind.name;
        const std::string before = read_all(path);
        // The child may write only 16 bytes: the kernel kills it with SIGXFSZ
        // in the middle of writing its temporary file.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The default action is restored because an ignored SIGXFSZ would make the write fail
        // instead of killing the child. The child leaves through _exit: a normal return would run
        // the destructor of `dir` and delete the folder that the parent still checks.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            (void)kind.save(path, 2);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Makes sure the signal ended the child. If the save had finished or failed by itself, the
        // child would have exited normally and the rest of the test would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << kind.name << " " << status;
        ASSERT_EQ(files_in(dir.path), 2u) << kind.name;  // the old file and the killed save's leftover
        EXPECT_EQ(read_all(path), before) << kind.name;

        // Another file name in the same folder shows that the clean-up covers the folder and not
        // just leftovers of the same file. Had the leftover stayed, there would be three files.
        ASSERT_TRUE(kind.save(dir.path / ("another-" + std::string(kind.file_name)), 3)) << kind.name;
        EXPECT_EQ(files_in(dir.path), 2u) << kind.name;  // the old file and the new one
        EXPECT_EQ(read_all(path), before) << kind.name;
    }
}

// Runs `read` on a thread; when it is still waiting after a few seconds, a
// writer opens the pipe so that it ends, and the wait is reported.
bool returns_without_a_writer(const fs::path& pipe, const std::function<void()>& read) {
    // The promise makes a wait with a time limit possible, which joining the thread does not
    // offer.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread reader([&] {
        read();
        done.set_value();
    });
    const bool in_time = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!in_time) {
        // Opening the pipe for writing releases a reader that is blocked in its open, and closing
        // it at once gives that reader the end of the file. O_NONBLOCK makes this open fail
        // instead of waiting when no reader is there.
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // The join has to come before the return: the thread uses `read` and `done` by reference, and
    // destroying a thread that is still joinable ends the program.
    reader.join();
    return in_time;
}

TEST(Reading, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    for (const Kind& kind : kKinds) {
        TempFolder dir;
        const fs::path pipe = dir.path / kind.file_name;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Starts as true, so the check below fails unless the reader ran and refused the pipe.
        bool loaded = true;
        EXPECT_TRUE(returns_without_a_writer(pipe, [&] { loaded = kind.load(pipe); })) << kind.name;
        EXPECT_FALSE(loaded) << kind.name;
    }
    TempFolder dir;
    const fs::path pipe = dir.path / "song.tessaryn";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The starting error differs from the expected one, so a read that did not assign its result
    // is noticed.
    Result<Project> project = fail("not read");
    ASSERT_TRUE(returns_without_a_writer(pipe, [&] { project = load_project_file(pipe); }));
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error(), pipe.string() + ": not a regular file");
    const fs::path voice_pipe = dir.path / "v.tessarynvoice";
    ASSERT_EQ(::mkfifo(voice_pipe.c_str(), 0600), 0);
    Result<VoiceFile> voice = fail("not read");
    ASSERT_TRUE(returns_without_a_writer(voice_pipe, [&] { voice = load_voice_file(voice_pipe); }));
    ASSERT_FALSE(voice);
    EXPECT_EQ(voice.error(), voice_pipe.string() + ": not a regular file");
}

}  // namespace
