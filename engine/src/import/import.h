// Song import entry: reads a song file of another singing-synthesis editor and
// hands it to the reader of its extension (.ust, .ustx, .svp, .vsqx).
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/result.h"
#include "import/sequence.h"

// Files larger than this are refused before any reader sees them ("{path}: the
// file is too large"); no real song comes near it, while a reader's value
// tree may take many times the file's size.
inline constexpr size_t MAX_SONG_FILE_BYTES = size_t{16} << 20;

// The lower-cased extension of the path's last component: the text after its
// last "." when the name has a "." that is not its first character; "" when
// it has none or the extension is not valid UTF-8.
std::string song_extension(const std::filesystem::path& path);

// Reads the file and calls its reader. Errors: "{path}: {system text}" when
// the file cannot be read and "{path}: not a regular file" for a named pipe,
// device or socket (both before the extension is looked at); the reader's own
// text, the refusals of a song it will not import whole with the path in
// front ("{path}: the song has too many notes (...)", "{path}: this .vsqx
// version is not supported (...)"); or "unsupported project type .{ext}
// (supported: ustx, ust, svp, vsqx)". `svp_flag` reaches only the .svp reader.
Result<ImportedSong> import_song(const std::filesystem::path& path, bool svp_flag);
