/*
 * Keeps one per-user instance lock and guards the folder and files used with it. The lock is a
 * flock() on a descriptor owned by InstanceLock, which moves between objects and is released by
 * the last holder. The folder and file checks compare type and owner with the effective user, and
 * make_private_folder ends in the same check as check_private_folder. Failures carry the path in
 * front of the reason.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/instance.h"

namespace platform {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

std::unexpected<std::string> fail_at(const std::filesystem::path& path, const std::string& why) {
    return fail(path.string() + ": " + why);
}

}  // namespace

std::optional<std::filesystem::path> runtime_folder() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

Result<InstanceLock> InstanceLock::try_lock(const std::filesystem::path& path, State& state) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail_at(path, system_text(errno));
    // flock() belongs to this opening of the file, so a second try_lock within the same process
    // also finds it busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may change errno.
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            // Busy counts as success with an empty lock, so callers must look at `state`; on
            // failure `state` is left unset.
            state = State::Busy;
            return InstanceLock{};
        }
        return fail_at(path, system_text(error));
    }
    state = State::Held;
    InstanceLock lock;
    lock.fd_ = fd;
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    // Makes a second release, such as the destructor's, do nothing.
    fd_ = -1;
}

Result<void> check_private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    // lstat() looks at a link itself, so a link to a folder fails the next test.
    if (::lstat(folder.c_str(), &st) != 0) return fail_at(folder, system_text(errno));
    if (!S_ISDIR(st.st_mode)) return fail_at(folder, "not a folder");
    if (st.st_uid != ::geteuid()) return fail_at(folder, "the folder belongs to another user");
    // Mode 0750 leaves 0050 here and is refused; 0700 leaves 0.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail_at(folder, "other users may use the folder");
    return {};
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An error here is dropped because mkdir() below then fails and reports it. Only the last
    // folder gets mode 0700.
    if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail_at(folder, system_text(errno));
    return check_private_folder(folder);
}

Result<std::string> read_own_file(const std::filesystem::path& path, size_t max_bytes) {
    // O_NONBLOCK keeps a FIFO from hanging the open before its type is checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_at(path, system_text(errno));
    struct stat st {};
    // The argument is built before the call, so errno is read before close() can change it.
    auto done = [&](Result<std::string> r) {
        ::close(fd);
        return r;
    };
    if (::fstat(fd, &st) != 0) return done(fail_at(path, system_text(errno)));
    if (!S_ISREG(st.st_mode)) return done(fail_at(path, "not a regular file"));
    if (st.st_uid != ::geteuid()) return done(fail_at(path, "the file belongs to another user"));
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) return done(fail_at(path, "the file is too large"));
    std::string bytes;
    // One spare byte shows growth after fstat(): with a limit of 10, reading 11 bytes means
    // refusal, not a cut text.
    bytes.resize(max_bytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done(fail_at(path, system_text(errno)));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > max_bytes) return done(fail_at(path, "the file is too large"));
    bytes.resize(got);
    return done(std::move(bytes));
}

}  // namespace platform
