/*
 * Wraps a POSIX descriptor that has one owner at a time: moving leaves -1 behind, and close or the
 * destructor gives it up once. On an object without a descriptor, write and sync fail with EBADF,
 * while close succeeds.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dynlib.h"
#include "platform/write_file.h"

namespace platform {

Result<WriteFile> WriteFile::create(const std::filesystem::path& path, bool program) {
    // The mode counts only when the file is created; an existing file keeps its permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, program ? 0755 : 0644);
    if (fd < 0) return fail(os_error_text(errno));
    return WriteFile(fd);
}

WriteFile::WriteFile(WriteFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WriteFile& WriteFile::operator=(WriteFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

WriteFile::~WriteFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> WriteFile::write(std::string_view bytes) {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // The system may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void> WriteFile::sync() {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    if (::fsync(fd_) != 0) return fail(os_error_text(errno));
    return {};
}

Result<void> WriteFile::close() {
    if (fd_ < 0) return {};
    int rc = ::close(fd_);
    // Cleared even when the close failed, so the destructor cannot close a reused number.
    fd_ = -1;
    if (rc != 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace platform
