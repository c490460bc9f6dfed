// The "My voices" window: one row per library voice with Use, Rename,
// Duplicate, Export... and Delete (asked again as "Delete for good?"), and in
// its header Install from file... and Close. The window changes nothing
// itself: each frame it writes at most one request, which the shell carries
// out after drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "voices/voice_library.h"

namespace ui {
class Frame;
}

// The library voice whose name is being edited, and the text typed so far.
struct VoiceRename {
    std::filesystem::path path;
    std::string text;
    bool operator==(const VoiceRename&) const = default;
};

// What the window asks for in one frame; a later request of the same frame
// replaces an earlier one.
struct VoicesRequest {
    enum class Kind : uint8_t {
        Use,              // path
        StartRename,      // path and text; an empty path ends renaming
        CommitRename,     //
        Duplicate,        // index
        Export,           // index
        AskDelete,        // path; an empty path ends the question
        Delete,           // index
        InstallFromFile,  //
        Close,            //
    };
    Kind kind = Kind::Close;
    std::filesystem::path path;
    std::string text;
    size_t index = 0;
    bool operator==(const VoicesRequest&) const = default;
};

// Whether a row's voice is the one a state names: paths compared component
// by component, not as raw text.
bool is_same_voice_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The modal window. `rename` is edited in place by the rename field; the
// return value is whether the window was dismissed this frame (a click
// beside it, or Escape while it is the topmost modal).
bool draw_my_voices_dialog(ui::Frame& frame, const std::vector<LibraryVoice>& voices,
                           std::optional<VoiceRename>& rename,
                           const std::optional<std::filesystem::path>& delete_confirm,
                           std::optional<VoicesRequest>& request);

// Its pieces, in drawing order.
void my_voices_header(std::optional<VoicesRequest>& request);
void my_voices_header_buttons(std::optional<VoicesRequest>& request);
void my_voices_list(const std::vector<LibraryVoice>& voices, std::optional<VoiceRename>& rename,
                    const std::optional<std::filesystem::path>& delete_confirm, std::optional<VoicesRequest>& request);
void my_voice_row(size_t index, const LibraryVoice& voice, std::optional<VoiceRename>& rename,
                  const std::optional<std::filesystem::path>& delete_confirm, std::optional<VoicesRequest>& request);
void my_voice_row_buttons(size_t index, const LibraryVoice& voice, bool confirming,
                          std::optional<VoicesRequest>& request);
