// Starting another program: the installer, and the folder and link openers.
//
// The program is started directly from its path with an argument vector, never
// through a shell, so no text from a feed, a project or the user can become a
// command. The new process runs on by itself; this one does not wait for it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// Starts `program` (a full path) with `args` as its arguments (argv[1] ...;
// argv[0] is the program's path). Returns once the new process runs the
// program. Failure: "{}: {}" with the program's path and the system's text of
// why it could not be started (missing, not executable, not a program).
Result<void> spawn(const std::filesystem::path& program, const std::vector<std::string>& args);

// The shape of `spawn`, for callers that let tests record starts instead.
using SpawnFunction = std::function<Result<void>(const std::filesystem::path&, const std::vector<std::string>&)>;

// How a started program ended: its exit status, or the signal that ended it.
struct ProgramEnd {
    bool signalled = false;
    int code = 0;  // the exit status, or the signal's number
};
using EndReport = std::function<void(ProgramEnd)>;

// `spawn`, with a thread of its own that waits for the program's end and
// then calls `ended` there (when given). Nothing is called when the end
// cannot be waited for.
Result<void> spawn_watched(const std::filesystem::path& program, const std::vector<std::string>& args, EndReport ended);

using WatchedSpawnFunction =
    std::function<Result<void>(const std::filesystem::path&, const std::vector<std::string>&, EndReport)>;

}  // namespace platform
