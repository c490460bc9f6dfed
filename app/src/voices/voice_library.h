// The voice library ("My voices"): the user's shaped voices, kept as voice
// files in the roaming application-data folder under "Tessaryn/voices".
//
// Every operation here works on the folder's current content (it scans again
// before deciding whether a name is taken or a file name is free), returns a
// short error text when it fails, and changes nothing further then. Nothing
// here draws or keeps state; the App holds the scanned list.
//
// Names are compared two ways: a same-name test folds ASCII letters only
// ("Mika" and "mika" are one name), and the list is sorted by full Unicode
// lower case, byte by byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "voice/voice_file.h"

// One voice of the library.
struct LibraryVoice {
    VoiceFile file;
    std::string name;  // the profile's name, else the file's stem
    std::filesystem::path path;
};

namespace voice_library {

// "Tessaryn/voices" in the roaming application-data folder; none without one.
std::optional<std::filesystem::path> voices_folder();

// A voice name as a file stem: forbidden characters become "_", white space
// trimmed, trailing dots removed, Windows' reserved device names avoided
// ("CON" -> "CON_"); "voice" when nothing is left.
std::string voice_file_stem(std::string_view name);

// "{stem}.tessarynvoice", else "{stem} (n).tessarynvoice" from n = 2: the
// first at which nothing exists.
std::filesystem::path unique_voice_path(const std::filesystem::path& folder, std::string_view stem);

// Sorts by name, stably: both names in full Unicode lower case, compared as
// UTF-8 bytes (a name that begins the other sorts first).
void sort_voice_records_by_path(std::vector<LibraryVoice>& voices);

// The voice files of the folder that read, sorted by name (stable); empty when
// the folder cannot be listed. Never fails.
std::vector<LibraryVoice> scan_voice_library(const std::filesystem::path& folder);
std::optional<LibraryVoice> load_library_voice(const std::filesystem::path& path);

const LibraryVoice* find_voice_by_name(const std::vector<LibraryVoice>& voices, std::string_view name);
const LibraryVoice* find_voice_by_path(const std::vector<LibraryVoice>& voices, const std::filesystem::path& path);
// True when another voice (not the one at `own_path`) has the trimmed name.
bool voice_name_taken(const std::vector<LibraryVoice>& voices, std::string_view name,
                      const std::optional<std::filesystem::path>& own_path = std::nullopt);

// Saves `file` under `name` in the library: replaces the file of a voice of
// that name, else writes a new file. Returns the path written.
Result<std::filesystem::path> save_new_voice(VoiceFile file, std::string_view name);
Result<std::filesystem::path> write_voice_file(const std::filesystem::path& folder, VoiceFile file,
                                               std::string_view name);
Result<void> rename_voice(const LibraryVoice& voice, std::string_view new_name);
// Copies the voice as "{name} copy" (then "copy 2", ...). Returns the new name.
Result<std::string> duplicate_voice(const LibraryVoice& voice);
Result<void> delete_voice_file(const LibraryVoice& voice);
// Copies a shared voice file into the library (after checking that it reads);
// the same file installed twice makes no second copy. Returns the voice's name.
Result<std::string> install_voice_file(const std::filesystem::path& source);
// Copies a library voice file to `target` through a temporary file. A target
// that is the library file itself copies nothing and succeeds.
Result<void> export_voice_file(const std::filesystem::path& source, const std::filesystem::path& target);

// The same-name test: equal bytes once ASCII letters are folded to one case.
bool same_voice_name(std::string_view a, std::string_view b);

}  // namespace voice_library
