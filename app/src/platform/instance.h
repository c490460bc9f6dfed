// What the single running instance needs of the operating system: an
// exclusive per-user lock held for the life of the process, and a private
// folder whose files only this user can have put there.
//
// The lock stands for the named mutex of a desktop session: a lock file
// locked with flock() in the user's runtime folder. The kernel drops the lock
// when the process ends, however it ends, so a crash never blocks later starts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace platform {

// The user's runtime folder ($XDG_RUNTIME_DIR), none when it is unset or not
// an absolute path.
std::optional<std::filesystem::path> runtime_folder();

// An exclusive lock on one file, released when the object goes (or at exit).
class InstanceLock {
public:
    // Busy: another process holds the lock. Held: this object holds it now.
    enum class State { Held, Busy };

    // Opens (creating it 0600 when missing) and tries to lock `path` without
    // waiting. The file is opened O_NOFOLLOW and O_CLOEXEC, so a planted link
    // is refused and no started program inherits the lock. Failure: the file
    // cannot be opened or locked for another reason ("{path}: {system text}").
    static Result<InstanceLock> try_lock(const std::filesystem::path& path, State& state);

    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// Makes `folder` (and its missing parents) and checks that it is a folder of
// this user's that nobody else may write into: a real folder (not a link),
// owned by this user, with no permission bits for group or others. A folder it
// creates gets mode 0700. Failure: "{folder}: ..." with the reason.
Result<void> make_private_folder(const std::filesystem::path& folder);

// The same check without creating anything.
Result<void> check_private_folder(const std::filesystem::path& folder);

// Reads a whole file that must be a regular file (a link is refused), owned by
// this user, and at most `max_bytes` long. Failure: "{path}: ..." with the reason.
Result<std::string> read_own_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace platform
