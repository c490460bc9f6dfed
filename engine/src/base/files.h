// Safe file input and output.
// - read_file_capped: reads a whole file, refusing one larger than `cap` bytes
//   (it reads at most cap+1 bytes, so a device or a huge file cannot exhaust memory).
// - save_file_atomic: writes a uniquely named temporary file (O_EXCL) in the
//   target's folder, syncs it and renames it over the target; on any failure the
//   temporary file is removed and the old file stays as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace files {

// Failure texts: "the file is too large", or the system's text for open/read errors.
Result<std::string> read_file_capped(const std::filesystem::path& path, size_t cap);
// The same for a file that must be a regular one: a named pipe, device or
// socket is refused with "not a regular file" without waiting on it; a
// directory gives the system's text for reading one.
Result<std::string> read_regular_file_capped(const std::filesystem::path& path, size_t cap);

// Failure text: the system's text of the failing step (open, write, sync, rename).
Result<void> save_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace files
