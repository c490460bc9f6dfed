#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/spawn.h"

extern char** environ;

namespace platform {

Result<void> spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return spawn_watched(program, args, nullptr);
}

Result<void> spawn_watched(const std::filesystem::path& program, const std::vector<std::string>& args,
                           EndReport ended) {
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    // glibc's posix_spawn reports a failed exec (missing file, no execute
    // permission, not a program) through its return value, and never retries
    // a file it cannot execute through /bin/sh.
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, owned[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return fail(fmt::format("{}: {}", owned[0], std::strerror(rc)));

    // Reap the child when it ends so that it does not stay a zombie, and say
    // how it ended; nothing else waits for it.
    try {
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            pid_t got = 0;
            while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (got != pid || !ended) return;
            ProgramEnd end;
            if (WIFSIGNALED(status)) {
                end.signalled = true;
                end.code = WTERMSIG(status);
            } else {
                end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            }
            try {
                ended(end);
            } catch (...) {
                // Nobody to tell.
            }
        }).detach();
    } catch (...) {
        // Without a thread the finished child stays a zombie until this process ends.
    }
    return {};
}

}  // namespace platform
