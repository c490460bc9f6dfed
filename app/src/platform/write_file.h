// A file written from the start, whose bytes can be forced to the disk before
// it is used: the part file of a download, which is synced before it is
// hashed, checked and renamed into place.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace platform {

class WriteFile {
public:
    // Creates the file, or empties an existing one. `program`: the file may
    // be started as a program by its owner (a downloaded installer).
    // Failure: the system's text, "{} (os error {})".
    static Result<WriteFile> create(const std::filesystem::path& path, bool program);
    WriteFile(WriteFile&& other) noexcept;
    WriteFile& operator=(WriteFile&& other) noexcept;
    WriteFile(const WriteFile&) = delete;
    WriteFile& operator=(const WriteFile&) = delete;
    ~WriteFile();

    // Appends all of `bytes`.
    Result<void> write(std::string_view bytes);
    // Forces what was written to the disk.
    Result<void> sync();
    // Closes the file; a failure of the close itself is reported.
    Result<void> close();

private:
    explicit WriteFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
