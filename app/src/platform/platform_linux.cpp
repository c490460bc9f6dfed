#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {
std::filesystem::path env_path(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path home() {
    auto h = env_path("HOME");
    if (!h.empty()) return h;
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

std::optional<unsigned> usable_cpu_count() {
    // A fixed cpu_set_t holds 1024 CPUs; a larger machine needs a larger set,
    // which the call asks for by failing with EINVAL.
    for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int got = ::sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (got == 0 && count > 0) return static_cast<unsigned>(count);
        if (got != 0 && error == EINVAL) continue;
        break;
    }
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return n;
}

}  // namespace platform
