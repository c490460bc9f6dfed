#include "import/import.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "import/svp.h"
#include "import/ust.h"
#include "import/ustx.h"
#include "import/vsqx.h"

std::string song_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return std::string();
    return text::to_lower(ext);
}

namespace {
Result<ImportedSong> import_song_bytes(const std::filesystem::path& path, bool svp_flag) {
    const std::string ext = song_extension(path);
    Result<std::string> bytes = files::read_file_capped(path, MAX_SONG_FILE_BYTES);
    if (!bytes) return fail(fmt::format("{}: {}", path.string(), bytes.error()));
    const std::string source = path.string();
    if (ext == "ust") return import_ust(*bytes, source);
    if (ext == "svp") return import_svp(*bytes, svp_flag, source);
    if (ext == "ustx") return import_ustx(*bytes, source);
    if (ext == "vsqx") return import_vsqx(*bytes, source);
    return fail(fmt::format("unsupported project type .{} (supported: ustx, ust, svp, vsqx)", ext));
}
}  // namespace

Result<ImportedSong> import_song(const std::filesystem::path& path, bool svp_flag) {
    try {
        return import_song_bytes(path, svp_flag);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("{}: {} to import the song", path.string(), OUT_OF_MEMORY_TEXT));
    }
}
