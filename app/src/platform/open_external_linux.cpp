#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/open_external.h"

namespace platform {

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<void> open_externally(const std::string& target, const SpawnFunction& spawner) {
    if (target.empty() || target.front() == '-') return fail(fmt::format("cannot open {}", target));
    const char* path = std::getenv("PATH");
    auto opener = find_on_path("xdg-open", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    if (!opener) return fail(fmt::format("no program to open {} with", target));
    return spawner(*opener, {target});
}

}  // namespace platform
