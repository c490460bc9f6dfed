#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <random>

#include "base/text.h"

namespace files {

namespace {
std::string errno_text() { return std::strerror(errno); }
std::string errno_text(int code) { return std::strerror(code); }

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The part of a temporary file's name after the target's name.
constexpr std::string_view kTemporaryMark = ".tessaryn-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kTemporaryRandomDigits = 16;
// Symbolic links followed to find the file a save replaces, as the kernel's own limit.
constexpr int kMaxLinksFollowed = 40;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The process id in a name of our temporary-file pattern, or 0.
pid_t temporary_file_process(std::string_view name) {
    if (!name.ends_with(kTemporaryEnd)) return 0;
    name.remove_suffix(kTemporaryEnd.size());
    const size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0) return 0;
    std::string_view rest = name.substr(mark + kTemporaryMark.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 10) return 0;
    std::string_view digits = rest.substr(0, dash), random = rest.substr(dash + 1);
    if (random.size() != kTemporaryRandomDigits) return 0;
    for (char c : random)
        if (!is_lower_hex(c)) return 0;
    if (!text::is_ascii_digits(digits)) return 0;
    long long pid = 0;  // at most 10 digits: no overflow
    for (char c : digits) pid = pid * 10 + (c - '0');
    if (pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

bool process_is_gone(pid_t pid) {
    if (pid == ::getpid()) return false;
    // EPERM: it runs, as another user.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The file that saving `path` replaces: `path` itself, or the file at the end
// of the symbolic links from it (which need not exist yet).
Result<std::filesystem::path> file_to_replace(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int followed = 0;; ++followed) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return at;
            return fail(errno_text());
        }
        if (!S_ISLNK(st.st_mode)) return at;
        if (followed == kMaxLinksFollowed) return fail(errno_text(ELOOP));
        std::error_code ec;
        std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) return fail(ec.message());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

Result<std::string> read_regular(const std::filesystem::path& path, size_t cap) {
    // Opening a named pipe without O_NONBLOCK waits for a writer, and reading a
    // device may never end: the opened descriptor itself is checked, so
    // nothing else is read (directories still reach the read, which gives the
    // system's text).
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (f.fd < 0) return fail(errno_text());
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return fail(errno_text());
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail("not a regular file");
    const int flags = ::fcntl(f.fd, F_GETFL);
    if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text());
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > cap) return fail("the file is too large");
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

Result<std::string> read_file_capped(const std::filesystem::path& path, size_t cap) { return read_regular(path, cap); }

std::string too_large_to_open_text(uint64_t load_cap) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const std::string limit =
        load_cap % MiB == 0 ? fmt::format("{} MiB", load_cap / MiB) : fmt::format("{} bytes", load_cap);
    return fmt::format("the file would be too large to open again (more than {})", limit);
}

size_t remove_stale_temporaries(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return 0;
    size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t pid = temporary_file_process(entry->d_name);
        if (pid == 0) continue;
        // Only a regular file of ours (never a link or another user's file),
        // and only when the process that wrote it has ended.
        struct stat st {};
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (!process_is_gone(pid)) continue;
        if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

Result<AtomicSave> AtomicSave::begin(const std::filesystem::path& path, uint64_t load_cap) {
    Result<std::filesystem::path> target = file_to_replace(path);
    if (!target) return fail(target.error());
    std::filesystem::path dir = target->parent_path();
    if (dir.empty()) dir = ".";

    // The old file's permission bits carry over; a file nobody may write is
    // not replaced behind its owner's back (root's writes pass access(), so
    // the bits are looked at too).
    std::optional<struct stat> old_file;
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const bool no_write_bits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        if (no_write_bits || (::access(target->c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)))
            return fail(fmt::format("{} is read-only", path.filename().string()));
        old_file = st;
    }

    remove_stale_temporaries(dir);

    AtomicSave save;
    save.target_ = *target;
    save.load_cap_ = load_cap;
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && save.fd_ < 0; ++attempt) {
        const std::string name = fmt::format("{}{}{}-{:08x}{:08x}{}", target->filename().string(), kTemporaryMark,
                                             ::getpid(), rd(), rd(), kTemporaryEnd);
        const std::filesystem::path candidate = dir / name;
        save.fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (save.fd_ >= 0) save.temporary_ = candidate;  // only a file we made is ever removed
        if (save.fd_ < 0 && errno != EEXIST) return fail(errno_text());
    }
    if (save.fd_ < 0) return fail(errno_text());
    if (old_file) {
        // The owner and group too, where we may give them (a file saved by
        // another user keeps its owner's access); then the mode, which a
        // change of owner may have cut.
        if (old_file->st_uid != ::geteuid() || old_file->st_gid != ::getegid())
            (void)::fchown(save.fd_, old_file->st_uid, old_file->st_gid);
        if (::fchmod(save.fd_, old_file->st_mode & 07777) != 0) {
            std::string text = errno_text();
            save.abandon();
            return fail(text);
        }
    }
    return save;
}

AtomicSave::AtomicSave(AtomicSave&& other) noexcept
    : fd_(other.fd_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      load_cap_(other.load_cap_),
      written_(other.written_),
      failed_(other.failed_) {
    other.fd_ = -1;
    other.temporary_.clear();
}

AtomicSave& AtomicSave::operator=(AtomicSave&& other) noexcept {
    if (this != &other) {
        abandon();
        fd_ = other.fd_;
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        load_cap_ = other.load_cap_;
        written_ = other.written_;
        failed_ = other.failed_;
        other.fd_ = -1;
        other.temporary_.clear();
    }
    return *this;
}

AtomicSave::~AtomicSave() { abandon(); }

void AtomicSave::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

Result<void> AtomicSave::write(std::string_view bytes) {
    if (failed_ || fd_ < 0) return fail(errno_text(EBADF));
    if (bytes.size() > load_cap_ - written_) {
        failed_ = true;
        return fail(too_large_to_open_text(load_cap_));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return fail(errno_text());
        }
        done += static_cast<size_t>(n);
    }
    written_ += bytes.size();
    return {};
}

Result<void> AtomicSave::commit() {
    if (failed_ || fd_ < 0) return fail(errno_text(EBADF));
    if (::fsync(fd_) != 0) {
        std::string text = errno_text();
        abandon();
        return fail(text);
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        std::string text = errno_text();
        abandon();
        return fail(text);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        std::string text = errno_text();
        abandon();
        return fail(text);
    }
    temporary_.clear();
    // Make the rename itself durable.
    std::filesystem::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
    return {};
}

Result<void> save_file_atomic(const std::filesystem::path& path, std::string_view bytes, uint64_t load_cap) {
    if (bytes.size() > load_cap) return fail(too_large_to_open_text(load_cap));
    Result<AtomicSave> save = AtomicSave::begin(path, load_cap);
    if (!save) return fail(save.error());
    if (Result<void> w = save->write(bytes); !w) return w;
    return save->commit();
}

}  // namespace files
