// Safe file input and output.
// - read_file_capped: reads a whole regular file, refusing one larger than
//   `cap` bytes (it reads at most cap+1 bytes, so a huge file cannot exhaust
//   memory) and anything that is not a regular file, without waiting on it.
// - AtomicSave: replaces a file by writing a uniquely named temporary file
//   (O_EXCL) beside it, syncing it and renaming it over the old one; on any
//   failure the temporary file is removed and the old file stays as it was.
//   save_file_atomic does the same for bytes already in memory.
//
// Saving keeps what the old file was besides its bytes: its permission bits
// stay (and its owner and group, where the saver may give them), a read-only
// file is refused rather than replaced, and a symbolic link
// keeps pointing at the file, which is the one replaced. A save never writes
// more than the reader of its kind opens (`load_cap`), so nothing is saved
// that cannot be opened again.
//
// Temporary files are named "{file name}.tessaryn-{process id}-{16 hex
// digits}.tmp". A save that was killed leaves its temporary file behind; every
// save removes such leftovers from its folder when they are ours (a regular
// file of this user) and the process that wrote them is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/result.h"

namespace files {

// Failure texts: "the file is too large", "not a regular file" (a named pipe,
// device or socket, refused without waiting on it), or the system's text for
// open/read errors (a directory gives the system's text for reading one).
Result<std::string> read_file_capped(const std::filesystem::path& path, size_t cap);

// No load cap: for files that this program never reads back whole.
inline constexpr uint64_t NO_LOAD_CAP = std::numeric_limits<uint64_t>::max();

// One file being replaced, written in pieces. Dropping it without a
// successful commit removes the temporary file and leaves the old file.
class AtomicSave {
public:
    // Opens the temporary file beside `path` (beside the file that a symbolic
    // link at `path` leads to), after removing our stale temporary files
    // there. Failures: "{} is read-only" (the file name of `path`), or the
    // system's text of the failing step.
    static Result<AtomicSave> begin(const std::filesystem::path& path, uint64_t load_cap);
    AtomicSave(AtomicSave&& other) noexcept;
    AtomicSave& operator=(AtomicSave&& other) noexcept;
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;
    ~AtomicSave();

    // Appends `bytes`. Failures: the too-large text (see below) once the file
    // would pass the load cap, or the system's text.
    Result<void> write(std::string_view bytes);
    // Syncs the temporary file and renames it over the target. Failure: the
    // system's text of the failing step (the old file stays).
    Result<void> commit();

private:
    AtomicSave() = default;
    void abandon();

    int fd_ = -1;
    std::filesystem::path target_;     // the file replaced (a link resolved)
    std::filesystem::path temporary_;  // beside it
    uint64_t load_cap_ = NO_LOAD_CAP;
    uint64_t written_ = 0;
    bool failed_ = false;
};

// save_file_atomic's refusal of a file larger than `load_cap`:
// "the file would be too large to open again (more than {})", the cap as
// "{} MiB" when it is a whole number of MiB, else "{} bytes".
std::string too_large_to_open_text(uint64_t load_cap);

// Writes `bytes` through an AtomicSave. A file longer than `load_cap` is
// refused before anything is written. Failure texts as AtomicSave's.
Result<void> save_file_atomic(const std::filesystem::path& path, std::string_view bytes, uint64_t load_cap);

// Removes our stale temporary files in `folder` (see above); returns how many.
// Never fails: what cannot be removed stays.
size_t remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace files
