/*
 * Answers each folder question with the first environment variable that holds text, falling back
 * to a path based on the home folder; the folders returned are not created here.
 */
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"

namespace platform {

namespace {
std::filesystem::path env_path(const char* name) {
    // A variable set to empty text counts as unset, so the next choice gets its turn.
    const char* v = std::getenv(name);
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path home() {
    auto h = env_path("HOME");
    if (!h.empty()) return h;
    // Without HOME, the password database entry of the real user decides, then the temporary
    // folder.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::filesystem::temp_directory_path();
}
}  // namespace

std::filesystem::path roaming_app_data() {
    if (auto p = env_path("APPDATA"); !p.empty()) return p;
    if (auto p = env_path("XDG_CONFIG_HOME"); !p.empty()) return p;
    return home() / ".config";
}

std::filesystem::path local_app_data() {
    if (auto p = env_path("LOCALAPPDATA"); !p.empty()) return p;
    if (auto p = env_path("XDG_DATA_HOME"); !p.empty()) return p;
    return home() / ".local" / "share";
}

std::filesystem::path user_profile() {
    if (auto p = env_path("USERPROFILE"); !p.empty()) return p;
    return home();
}

void release_free_memory() { ::malloc_trim(0); }

}  // namespace platform
