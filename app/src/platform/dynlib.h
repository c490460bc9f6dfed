// Shared libraries loaded from a file that is already open, so that what was
// checked through the open file (its size and digest) is exactly what is
// loaded, even if the path is replaced meanwhile. On Linux the library is
// loaded through /proc/self/fd/N; the Windows form is LoadLibraryExW with the
// dependency search limited to the system folder.
//
// A loaded library is never unloaded: entry points taken from it stay valid
// until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace platform {

// A file opened for reading; closed when the object goes.
class ReadFile {
public:
    // Failure: the system's text, "{} (os error {})". Only regular files open
    // (a folder or a device gives the system's text for it).
    static Result<ReadFile> open(const std::filesystem::path& path);
    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    ~ReadFile();

    // Up to out.size() bytes from the current position; 0 at the end.
    Result<size_t> read(std::span<uint8_t> out);
    // Back to the start.
    Result<void> rewind();
    // lseek's rule: `whence` is SEEK_SET, SEEK_CUR or SEEK_END; the new offset.
    Result<int64_t> seek(int64_t offset, int whence);
    // The size the file system reports now.
    Result<uint64_t> size() const;
    int native_handle() const { return fd_; }

private:
    explicit ReadFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The system's text for an error code: "{message} (os error {code})".
std::string os_error_text(int code);

class DynLib {
public:
    // Loads the library that `file` refers to; none when the system refuses it.
    // `error` receives the loader's text when given.
    static std::optional<DynLib> load(const ReadFile& file, std::string* error = nullptr);
    // The exported symbol, or null.
    void* symbol(const char* name) const;

private:
    explicit DynLib(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace platform
