/*
 * Reads the /proc/self/exe link to find the running program; a failed or non-absolute result
 * becomes none.
 */
#include <system_error>

#include "platform/executable.h"

namespace platform {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty() || !path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace platform
