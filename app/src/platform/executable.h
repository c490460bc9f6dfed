// Where the running program's executable file is.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The full path of the running executable, none when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

}  // namespace platform
