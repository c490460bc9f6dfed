// The project file actions' helpers that need no App.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The path as text; parts that are not valid UTF-8 become U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

// The `audio` text of a clip that stays where it is when the project file
// moves from `old_project` into `new_folder`: a relative path is rewritten so
// that it names the same file from the new folder; an absolute one is kept.
std::string rebase_audio_path(const std::string& audio, const std::optional<std::filesystem::path>& old_project,
                              const std::filesystem::path& new_folder);

// The extension of the path in lower case without the dot; empty when there
// is none or it is not valid text.
std::string lower_extension(const std::filesystem::path& path);
