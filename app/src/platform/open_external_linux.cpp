/*
 * Finds xdg-open on PATH and starts it with the target as its single argument. Both ways of
 * opening run through open_externally_watched; the plain one passes no callback and adapts its
 * spawner to the watched form. When the opener ends, opener_failure turns its status into text for
 * the callback.
 */
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/open_external.h"

namespace platform {

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path) {
    // A slash would let the name lead out of the listed folders.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    size_t start = 0;
    // For "/bin" the end is 4 and the next start 5, which stops the loop.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        struct stat info {};
        // stat() follows links, so a link to a program counts. Folders can pass X_OK too, hence
        // the regular file test.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<void> open_externally(const std::string& target, const SpawnFunction& spawner) {
    return open_externally_watched(
        target, nullptr,
        [&spawner](const std::filesystem::path& program, const std::vector<std::string>& args, EndReport) {
            return spawner(program, args);
        });
}

std::optional<std::string> opener_failure(ProgramEnd end) {
    // Tested first because `code` is then a signal number: signal 2 must not read as "it was not
    // found".
    if (end.signalled) return fmt::format("xdg-open was ended by signal {}", end.code);
    switch (end.code) {
        case 0:
            return std::nullopt;
        case 2:
            return std::string("it was not found");
        case 3:
            return std::string("no program is set up to open it");
        case 4:
            return std::string("the program that opens it failed");
        default:
            return fmt::format("xdg-open ended with status {}", end.code);
    }
}

Result<void> open_externally_watched(const std::string& target, std::function<void(std::string)> failed,
                                     const WatchedSpawnFunction& spawner) {
    // The empty test must come first, as front() needs a character.
    if (target.empty() || target.front() == '-') return fail(fmt::format("cannot open {}", target));
    const char* path = std::getenv("PATH");
    // The fixed list serves only an unset PATH; an empty PATH finds nothing.
    auto opener = find_on_path("xdg-open", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    if (!opener) return fail(fmt::format("no program to open {} with", target));
    EndReport ended;
    if (failed) {
        ended = [failed = std::move(failed)](ProgramEnd end) {
            if (std::optional<std::string> why = opener_failure(end)) failed(std::move(*why));
        };
    }
    return spawner(*opener, {target}, std::move(ended));
}

}  // namespace platform
