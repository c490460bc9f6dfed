// Opening a web address in the user's browser, or a folder in the file
// manager, with the desktop's opener.
//
// The opener is found on PATH and started through `spawn` with the address or
// folder as its one argument, so neither can become part of a command. An
// address or folder beginning with "-" would read as an option to the opener
// and is refused.
#pragma once

#include <filesystem>
#include <functional>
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

// Why the opener failed, from how it ended (its documented exit statuses):
// none for status 0, else "it was not found" (2), "no program is set up to
// open it" (3), "the program that opens it failed" (4), or "xdg-open ended
// with status {}" / "xdg-open was ended by signal {}".
std::optional<std::string> opener_failure(ProgramEnd end);

// open_externally, and then the opener is watched: when it ends in failure,
// `failed` is called on the watching thread with opener_failure's text.
Result<void> open_externally_watched(const std::string& target, std::function<void(std::string)> failed,
                                     const WatchedSpawnFunction& spawner = spawn_watched);

}  // namespace platform
