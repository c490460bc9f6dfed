// Opening a web address in the user's browser, or a folder in the file
// manager, with the desktop's opener.
//
// The opener is found on PATH and started through `spawn` with the address or
// folder as its one argument, so neither can become part of a command. An
// address or folder beginning with "-" would read as an option to the opener
// and is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/spawn.h"

namespace platform {

// The first executable regular file called `name` in the folders of `path`
// (a PATH-style list, ':'-separated). Empty entries and relative folders are
// skipped: they would name the current folder, which is not ours to trust.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path);

// Opens `target` (an absolute folder path, or an address) with xdg-open found
// on $PATH. Failures: "no program to open {} with" when no opener is found,
// "cannot open {}" for a target that would be read as an option, or the
// spawn's own failure text.
Result<void> open_externally(const std::string& target, const SpawnFunction& spawner = spawn);

}  // namespace platform
