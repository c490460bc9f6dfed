/*
 * Treats a folder of voice files as its own index, so nothing is cached between calls. Loading
 * reads one file and settles its display name; scanning does that for a folder and sorts the
 * result. A name on its way to disk is trimmed, compared with a fresh scan, turned into a file
 * stem and then into a free path. Saving and duplicating meet in write_voice_file, while renaming
 * picks its own target and installing copies the source's bytes unchanged. Failed writes come back
 * as error text in a Result.
 */
#include "voices/voice_library.h"

#include <algorithm>
#include <system_error>

#include "audio/file_names.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/platform.h"

namespace voice_library {
namespace {

constexpr std::string_view DEFAULT_STEM = "voice";
constexpr std::string_view DEFAULT_NAME = "Voice";

std::string extension_suffix() {
    std::string suffix(".");
    suffix += VOICE_FILE_EXTENSION;
    return suffix;
}

// Independent of the locale. Bytes outside A to Z pass unchanged, so multi-byte UTF-8 sequences
// are never altered.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// The stem can end up as a displayed voice name, so bytes that are not valid UTF-8 are repaired
// here.
std::string lossy_stem(const std::filesystem::path& path) { return text::to_valid_utf8(path.stem().string()); }

std::string trimmed(std::string_view s) { return std::string(text::trim_white_space(s)); }

std::unexpected<std::string> fail_path(const std::filesystem::path& path, const std::error_code& ec) {
    return fail(path.string() + ": " + ec.message());
}

std::unexpected<std::string> fail_path(const std::filesystem::path& path, const std::string& why) {
    return fail(path.string() + ": " + why);
}

Result<void> make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Only the error code counts: create_directories also returns false when the folder already
    // exists, which is a success here.
    if (ec) return fail_path(folder, ec);
    return {};
}

Result<void> save_to(const VoiceFile& file, const std::filesystem::path& target) {
    if (auto saved = file.save(target); !saved) return fail_path(target, saved.error());
    return {};
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    // A path that cannot be examined, such as a target not yet written, counts as a different
    // file.
    return !ec && same;
}

// Looks at the entry itself without following links, so a link whose target is gone still occupies
// its name. A lookup that fails for another reason than absence also counts as occupied, which
// keeps callers from writing over something they could not see.
bool something_at(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
}

// Copies through a temporary file in the target's folder, so a failed copy
// never leaves half a file where a whole one was.
Result<void> copy_through_temp(const std::filesystem::path& source, const std::filesystem::path& target) {
    // The source is read whole, up to the size cap, before the target is touched, so an unreadable
    // source leaves the target as it was.
    auto bytes = files::read_file_capped(source, VOICE_FILE_SIZE_CAP);
    if (!bytes) return fail(bytes.error());
    if (auto saved = files::save_file_atomic(target, *bytes, VOICE_FILE_SIZE_CAP); !saved)
        return fail_path(target, saved.error());
    return {};
}

}  // namespace

bool same_voice_name(std::string_view a, std::string_view b) { return ascii_equal_ignoring_case(a, b); }

std::optional<std::filesystem::path> voices_folder() {
    std::filesystem::path roaming = platform::roaming_app_data();
    if (roaming.empty()) return std::nullopt;
    return roaming / "Tessaryn" / "voices";
}

std::string voice_file_stem(std::string_view name) {
    std::string mapped = audio::map_file_name_char(name);
    // Trimming comes after the mapping and the dots go after that. A stem made only of dots ends
    // up empty and takes the default.
    std::string stem = trimmed(mapped);
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    if (stem.empty()) return std::string(DEFAULT_STEM);
    // The reserved-name check runs last because removing dots can create such a name: "CON." first
    // becomes "CON", then "CON_".
    return audio::avoid_windows_reserved_name(stem);
}

std::filesystem::path unique_voice_path(const std::filesystem::path& folder, std::string_view stem) {
    std::filesystem::path candidate = folder / (std::string(stem) + extension_suffix());
    // Numbering starts at 2 because the plain name counts as the first: with "Mika" and "Mika (2)"
    // present, the result is "Mika (3)". The path is only found free, not created, so it should be
    // used promptly.
    for (uint64_t n = 2; something_at(candidate); ++n) {
        candidate = folder / (std::string(stem) + " (" + std::to_string(n) + ")" + extension_suffix());
    }
    return candidate;
}

std::optional<LibraryVoice> load_library_voice(const std::filesystem::path& path) {
    auto file = load_voice_file(path);
    if (!file) return std::nullopt;
    // The trimmed profile name wins, and the file's stem stands in when it is blank. Only the
    // record's name gets the fallback; the profile inside the file keeps its blank name.
    std::string name = trimmed(file->profile.name);
    if (name.empty()) {
        if (path.stem().empty()) return std::nullopt;
        name = lossy_stem(path);
    }
    return LibraryVoice{std::move(*file), std::move(name), path};
}

std::vector<LibraryVoice> scan_voice_library(const std::filesystem::path& folder) {
    std::vector<LibraryVoice> voices;
    std::error_code ec;
    const std::string wanted = extension_suffix();
    // The error-code forms keep listing problems from throwing. A folder that cannot be opened
    // ends the loop before its first pass, and an error midway keeps the voices found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        // extension() includes the dot, as does the wanted suffix. Filtering here spares other
        // files from being read and parsed.
        if (!ascii_equal_ignoring_case(p.extension().string(), wanted)) continue;
        if (auto v = load_library_voice(p)) voices.push_back(std::move(*v));
    }
    sort_voice_records_by_path(voices);
    return voices;
}

// Orders by the name field, not by the path. The lower-case keys are built once per voice, and an
// index list is sorted instead of the records, so keys and voices stay matched while comparing.
// The records are then moved once into their final order, which invalidates pointers obtained
// earlier from the find functions.
void sort_voice_records_by_path(std::vector<LibraryVoice>& voices) {
    std::vector<std::string> keys;
    keys.reserve(voices.size());
    for (const LibraryVoice& v : voices) keys.push_back(text::to_lower(v.name));
    std::vector<size_t> order(voices.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<LibraryVoice> sorted;
    sorted.reserve(voices.size());
    for (size_t i : order) sorted.push_back(std::move(voices[i]));
    voices = std::move(sorted);
}

// Returns the first match in list order. The pointer refers into the caller's vector and lasts
// only until that vector changes. The name is compared as given, so callers trim it first.
const LibraryVoice* find_voice_by_name(const std::vector<LibraryVoice>& voices, std::string_view name) {
    for (const LibraryVoice& v : voices) {
        if (same_voice_name(v.name, name)) return &v;
    }
    return nullptr;
}

const LibraryVoice* find_voice_by_path(const std::vector<LibraryVoice>& voices, const std::filesystem::path& path) {
    // The comparison is on the text of the paths, without disk access: "a/./b" matches "a/b", but
    // two links to one file do not match.
    std::filesystem::path wanted = path.lexically_normal();
    // A trailing separator leaves an empty file name after normalising, so it is dropped: "a/b/"
    // becomes "a/b".
    if (!wanted.has_filename()) wanted = wanted.parent_path();
    for (const LibraryVoice& v : voices) {
        std::filesystem::path have = v.path.lexically_normal();
        if (!have.has_filename()) have = have.parent_path();
        if (have == wanted) return &v;
    }
    return nullptr;
}

bool voice_name_taken(const std::vector<LibraryVoice>& voices, std::string_view name,
                      const std::optional<std::filesystem::path>& own_path) {
    std::string wanted = trimmed(name);
    for (const LibraryVoice& v : voices) {
        if (!same_voice_name(v.name, wanted)) continue;
        // Skipping the voice's own file lets a rename change only the case of a name, such as
        // "Mika" to "mika", without colliding with itself.
        if (own_path && v.path.lexically_normal() == own_path->lexically_normal()) continue;
        return true;
    }
    return false;
}

Result<std::filesystem::path> write_voice_file(const std::filesystem::path& folder, VoiceFile file,
                                               std::string_view name) {
    std::string clean = trimmed(name);
    if (clean.empty()) return fail("give the voice a name");
    if (auto made = make_folder(folder); !made) return fail(made.error());
    // The name is stored inside the file as well, because the next scan takes it from the profile
    // before it considers the file name.
    file.profile.name = clean;
    std::vector<LibraryVoice> voices = scan_voice_library(folder);
    const LibraryVoice* existing = find_voice_by_name(voices, clean);
    // A match keeps its current path, even if that differs from the stem of the name. Saving
    // "mika" over a voice "Mika" therefore rewrites the same file and changes the stored spelling.
    std::filesystem::path target = existing ? existing->path : unique_voice_path(folder, voice_file_stem(clean));
    if (auto saved = save_to(file, target); !saved) return fail(saved.error());
    return target;
}

Result<std::filesystem::path> save_new_voice(VoiceFile file, std::string_view name) {
    auto folder = voices_folder();
    if (!folder) return fail("no APPDATA folder");
    return write_voice_file(*folder, std::move(file), name);
}

Result<void> rename_voice(const LibraryVoice& voice, std::string_view new_name) {
    std::filesystem::path folder = voice.path.parent_path();
    if (folder.empty()) return fail("no folder");
    std::string clean = trimmed(new_name);
    if (clean.empty()) return fail("give the voice a name");
    // The scan is taken now rather than from a list the caller holds, so voices added since then
    // still block the name.
    if (voice_name_taken(scan_voice_library(folder), clean, voice.path)) {
        return fail("a voice called \"" + clean + "\" already exists");
    }
    VoiceFile file = voice.file;
    file.profile.name = clean;
    std::string stem = voice_file_stem(clean);
    // When the stem differs only in ASCII case, the file stays where it is. Otherwise
    // unique_voice_path could find the voice's own file in the way and move "Mika" to "mika (2)".
    std::filesystem::path target =
        ascii_equal_ignoring_case(stem, lossy_stem(voice.path)) ? voice.path : unique_voice_path(folder, stem);
    if (auto saved = save_to(file, target); !saved) return fail(saved.error());
    // The old file goes only after the new one is saved, so a failed save loses nothing. If the
    // removal fails, both files remain and the error is returned.
    if (target != voice.path) {
        std::error_code ec;
        std::filesystem::remove(voice.path, ec);
        if (ec) return fail_path(voice.path, ec);
    }
    return {};
}

Result<std::string> duplicate_voice(const LibraryVoice& voice) {
    std::filesystem::path folder = voice.path.parent_path();
    if (folder.empty()) return fail("no folder");
    std::vector<LibraryVoice> voices = scan_voice_library(folder);
    std::string candidate = voice.name + " copy";
    // The search must end on an unused name, since write_voice_file replaces a voice whose name
    // matches. With "Mika copy" present, "Mika copy 2" is tried next.
    for (uint64_t n = 2; find_voice_by_name(voices, trimmed(candidate)) != nullptr; ++n) {
        candidate = voice.name + " copy " + std::to_string(n);
    }
    if (auto written = write_voice_file(folder, voice.file, candidate); !written) return fail(written.error());
    return candidate;
}

Result<void> delete_voice_file(const LibraryVoice& voice) {
    std::error_code ec;
    // remove returns false without an error when nothing was there; that case is turned into a "no
    // such file" error so the caller hears about it.
    if (!std::filesystem::remove(voice.path, ec) || ec) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return fail_path(voice.path, ec);
    }
    return {};
}

Result<std::string> install_voice_file(const std::filesystem::path& source) {
    auto folder = voices_folder();
    if (!folder) return fail("no APPDATA folder");
    auto file = load_voice_file(source);
    if (!file) return fail(file.error());
    std::string name = trimmed(file->profile.name);
    if (name.empty()) name = lossy_stem(source);
    if (name.empty()) name = std::string(DEFAULT_NAME);
    if (auto made = make_folder(*folder); !made) return fail(made.error());
    // An empty file name would make the candidate below the library folder itself.
    if (!source.has_filename()) return fail("no file name");

    std::filesystem::path candidate = *folder / source.filename();
    // Installing a file that already lives in the library needs no copy.
    if (same_file(candidate, source)) return name;
    // A failed read is not reported yet, since the loop below tests both reads; the error is
    // returned after it.
    auto source_bytes = files::read_file_capped(source, VOICE_FILE_SIZE_CAP);
    std::string stem = lossy_stem(source);
    if (stem.empty()) stem = std::string(DEFAULT_STEM);
    // Walks the names until one is free or holds the same bytes. If "Mika.tessarynvoice" holds
    // other content, "Mika (2).tessarynvoice" is tried next. An occupied name that cannot be read
    // is passed over when the source did read, so it is not overwritten.
    for (uint64_t n = 2;; ++n) {
        if (!something_at(candidate)) break;
        auto there = files::read_file_capped(candidate, VOICE_FILE_SIZE_CAP);
        if (there && source_bytes && *there == *source_bytes) return name;  // installed before
        if (!there && !source_bytes) break;
        candidate = *folder / (stem + " (" + std::to_string(n) + ")" + extension_suffix());
    }
    if (!source_bytes) return fail(source_bytes.error());
    if (auto saved = files::save_file_atomic(candidate, *source_bytes, VOICE_FILE_SIZE_CAP); !saved) {
        return fail_path(candidate, saved.error());
    }
    return name;
}

Result<void> export_voice_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // Checked by file identity rather than spelling, so a target reached by another path to the
    // same file is recognised too.
    if (same_file(source, target)) return {};
    return copy_through_temp(source, target);
}

}  // namespace voice_library
