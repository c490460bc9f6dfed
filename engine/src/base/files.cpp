#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace files {

namespace {
std::string errno_text() { return std::strerror(errno); }

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

namespace {

Result<std::string> read_capped(const std::filesystem::path& path, size_t cap, bool regular_only) {
    // Opening a named pipe without O_NONBLOCK waits for a writer, and reading a
    // device may never end: with `regular_only` nothing else is read
    // (directories still reach the read, which gives the system's text).
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0))};
    if (f.fd < 0) return fail(errno_text());
    if (regular_only) {
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) return fail(errno_text());
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail("not a regular file");
        const int flags = ::fcntl(f.fd, F_GETFL);
        if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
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

Result<std::string> read_file_capped(const std::filesystem::path& path, size_t cap) {
    return read_capped(path, cap, false);
}

Result<std::string> read_regular_file_capped(const std::filesystem::path& path, size_t cap) {
    return read_capped(path, cap, true);
}

Result<void> save_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::random_device rd;
    std::filesystem::path tmp;
    Fd f;
    for (int attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".%08x%08x.tmp", rd(), rd());
        tmp = dir / (path.filename().string() + name);
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (f.fd < 0 && errno != EEXIST) return fail(errno_text());
    }
    if (f.fd < 0) return fail(errno_text());
    auto abandon = [&](std::string text) -> Result<void> {
        ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        return fail(std::move(text));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno_text());
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) return abandon(errno_text());
    if (::close(f.fd) != 0) {
        f.fd = -1;
        std::string text = errno_text();
        ::unlink(tmp.c_str());
        return fail(text);
    }
    f.fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string text = errno_text();
        ::unlink(tmp.c_str());
        return fail(text);
    }
    // Make the rename itself durable.
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
    return {};
}

}  // namespace files
