#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dynlib.h"

namespace platform {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

Result<ReadFile> ReadFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared once the
    // file is known to be regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(os_error_text(e));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(os_error_text(EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(os_error_text(EINVAL));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return ReadFile(fd);
}

ReadFile::ReadFile(ReadFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ReadFile::~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<size_t> ReadFile::read(std::span<uint8_t> out) {
    for (;;) {
        ssize_t n = ::read(fd_, out.data(), out.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return fail(os_error_text(errno));
    }
}

Result<void> ReadFile::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    return {};
}

Result<int64_t> ReadFile::seek(int64_t offset, int whence) {
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) return fail(os_error_text(errno));
    return static_cast<int64_t>(at);
}

Result<uint64_t> ReadFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(os_error_text(errno));
    return static_cast<uint64_t>(st.st_size);
}

std::optional<DynLib> DynLib::load(const ReadFile& file, std::string* error) {
    // Loading through a descriptor's /proc entry maps the very file that was
    // opened and checked, not whatever the path names by now. The loader
    // knows a library by the name it was opened under, so that name must stay
    // unique: the descriptor is a duplicate that stays open as long as the
    // library stays loaded (for ever), so its number is never reused for the
    // next library.
    const int fd = ::fcntl(file.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = os_error_text(errno);
        return std::nullopt;
    }
    const std::string proc = fmt::format("/proc/self/fd/{}", fd);
    void* handle = ::dlopen(proc.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* text = ::dlerror();
            *error = text ? text : "the library did not load";
        }
        ::close(fd);
        return std::nullopt;
    }
    return DynLib(handle);
}

void* DynLib::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace platform
