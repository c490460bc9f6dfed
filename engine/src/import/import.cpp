/*
 * Picks a song reader from a file's extension and runs it on the file's contents. The lowercased
 * extension is looked up in a fixed table, and the matching row's function gets the bytes, the
 * flag and the path as source name. Read failures, unknown extensions and running out of memory
 * come back as failed results.
 */
#include "import/import.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "import/svp.h"
#include "import/ust.h"
#include "import/ustx.h"
#include "import/vsqx.h"

namespace {

// The readers that take no flag, as rows of the table.
template <Result<ImportedSong> (*Read)(std::string_view, std::string_view)>
Result<ImportedSong> without_flag(std::string_view bytes, bool, std::string_view source) {
    return Read(bytes, source);
}

// Extensions are lowercase without a dot, because the lookup compares them exactly.
constexpr SongFormat SONG_FORMATS[] = {
    {"ustx", "OpenUtau", without_flag<import_ustx>},
    {"ust", "UTAU", without_flag<import_ust>},
    {"svp", "Synthesizer V", import_svp},
    {"vsqx", "VOCALOID", without_flag<import_vsqx>},
};

}  // namespace

std::span<const SongFormat> song_formats() { return SONG_FORMATS; }

// The pointer refers to the static table, so callers never free it; an unknown or empty extension
// gives null.
const SongFormat* find_song_format(std::string_view extension) {
    const auto it = std::ranges::find(SONG_FORMATS, extension, &SongFormat::extension);
    return it == std::end(SONG_FORMATS) ? nullptr : &*it;
}

std::string song_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, so ".ust" has no extension, while "a.b.USTX" gives
    // "ustx".
    if (dot == std::string::npos || dot == 0) return std::string();
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return std::string();
    return text::to_lower(ext);
}

namespace {
Result<ImportedSong> import_song_bytes(const std::filesystem::path& path, bool svp_flag,
                                       std::span<const std::string_view> other_types) {
    const std::string ext = song_extension(path);
    // Reading comes before the format check, so an unreadable file reports its read error even
    // when its type is unsupported.
    Result<std::string> bytes = files::read_file_capped(path, MAX_SONG_FILE_BYTES);
    if (!bytes) return fail(fmt::format("{}: {}", path.string(), bytes.error()));
    if (const SongFormat* format = find_song_format(ext)) return format->read(*bytes, svp_flag, path.string());
    // The caller's other types only extend the error message; they are not importable here.
    std::vector<std::string_view> supported(other_types.begin(), other_types.end());
    for (const SongFormat& format : SONG_FORMATS) supported.push_back(format.extension);
    return fail(fmt::format("unsupported project type .{} (supported: {})", ext, fmt::join(supported, ", ")));
}
}  // namespace

Result<ImportedSong> import_song(const std::filesystem::path& path, bool svp_flag,
                                 std::span<const std::string_view> other_types) {
    // Only allocation failure is caught; other exceptions reach the caller.
    try {
        return import_song_bytes(path, svp_flag, other_types);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("{}: {} to import the song", path.string(), OUT_OF_MEMORY_TEXT));
    }
}
