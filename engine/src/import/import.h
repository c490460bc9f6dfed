// Song import entry: reads a song file of another singing-synthesis editor and
// hands it to the reader of its extension, through the one table of the song
// formats. One more format is its reader and one row of that table (in
// import.cpp): the import, the editor's file dialogs, dropped files and every
// text that lists the formats read the table.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "import/sequence.h"

// Files larger than this are refused before any reader sees them ("{path}: the
// file is too large"); no real song comes near it, while a reader's value
// tree may take many times the file's size.
inline constexpr size_t MAX_SONG_FILE_BYTES = size_t{16} << 20;

// One song format: its extension (lower case, without the dot), the editor
// that writes it as the texts name it ("OpenUtau"), and its reader, which
// takes the file's bytes, the flag of the .svp reader and the file's name for
// its refusals.
struct SongFormat {
    std::string_view extension;
    std::string_view editor;
    Result<ImportedSong> (*read)(std::string_view bytes, bool svp_flag, std::string_view source);
};

// Every song format, in the order the texts list them: ustx, ust, svp, vsqx.
std::span<const SongFormat> song_formats();
// The format of a lower-cased extension; null when no reader reads it.
const SongFormat* find_song_format(std::string_view extension);

// The lower-cased extension of the path's last component: the text after its
// last "." when the name has a "." that is not its first character; "" when
// it has none or the extension is not valid UTF-8.
std::string song_extension(const std::filesystem::path& path);

// Reads the file and calls its format's reader. Errors: "{path}: {system
// text}" when the file cannot be read and "{path}: not a regular file" for a
// named pipe, device or socket (both before the extension is looked at); the
// reader's own text, the refusals of a song it will not import whole with the
// path in front ("{path}: the song has too many notes (...)", "{path}: this
// .vsqx version is not supported (...)"); or "unsupported project type .{ext}
// (supported: {extensions})", the extensions being `other_types` (those of the
// files a caller opens itself besides songs) and then the table's, joined by
// ", " (today "ustx, ust, svp, vsqx" after them). `svp_flag` reaches only the
// .svp reader.
Result<ImportedSong> import_song(const std::filesystem::path& path, bool svp_flag,
                                 std::span<const std::string_view> other_types = {});
