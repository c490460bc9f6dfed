// Voice files: one voice carried between users and kept in the voice library.
//
// A voice file is indented UTF-8 JSON with the format word "tessaryn-voice"
// (file extension "tessarynvoice"): the profile, optionally the sliders it was
// shaped with and the preset it started from, an author and a description.
//
// The reader checks the file and repairs what it can, silently: a file that
// reads has the mode "realism" or "custom", a base that names a preset or none,
// a profile inside the full ranges and sliders inside -0.5 .. 1.5. The writer
// applies that same repair before it writes, so every saved file reads back.
//
// Nothing here keeps state or takes a lock; two writers of one path are the
// callers' concern.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "voice/voice.h"

inline constexpr std::string_view VOICE_FILE_FORMAT = "tessaryn-voice";
inline constexpr std::string_view VOICE_FILE_EXTENSION = "tessarynvoice";
// The form version this program writes; a reader accepts 0 and 1.
inline constexpr uint32_t VOICE_FILE_VERSION = 1;
// Larger files are refused unread: a real voice file is a couple of KiB.
inline constexpr size_t VOICE_FILE_SIZE_CAP = 4 * 1024 * 1024;

struct VoiceFile {
    std::string format{VOICE_FILE_FORMAT};
    uint32_t version = VOICE_FILE_VERSION;
    std::string author;       // may be empty
    std::string description;  // one line shown with the voice; may be empty
    std::optional<Sliders> sliders;
    std::optional<std::string> base;  // a preset name when present
    VoiceProfile profile;             // its name is the voice's name

    // A file of format "tessaryn-voice", version 1, with these values and no base.
    static VoiceFile create(VoiceProfile profile, std::optional<Sliders> sliders, std::string author,
                            std::string description);

    // A copy whose base is `name` when it is one of the nine presets, and no
    // base otherwise (also when no name is given).
    VoiceFile with_base(std::optional<std::string_view> name) const;

    // The written form: indented JSON, keys in field order, every key present,
    // absent sliders or base as null. The file is first repaired as the reader
    // repairs it (format and version as this program writes them, mode, base,
    // full-range clamp, slider limits), so the text always reads back. Cannot fail.
    std::string to_json() const;

    // Writes `to_json()` to `path` through a temporary file renamed over it.
    // Failure: the operating system's text of the failing step.
    Result<void> save(const std::filesystem::path& path) const;

    bool operator==(const VoiceFile&) const = default;
};

// Reads and repairs a voice file. Failure texts:
//   "not a voice file: {JSON reader's message} at line L column C"
//   "not a Tessaryn voice (format \"{format}\")"
//   "voice file version {v} is newer than this Tessaryn (1)"
Result<VoiceFile> parse_voice_file(std::string_view bytes);

// Reads the file at `path` (at most VOICE_FILE_SIZE_CAP bytes) and parses it.
// A file that cannot be read fails with "{path}: {system's text}".
Result<VoiceFile> load_voice_file(const std::filesystem::path& path);
