/*
 * Checks what the platform layer reports from its surroundings: the user's folders, taken from
 * environment variables, and the number of CPUs the process may use. Each test changes
 * process-wide state, calls the platform functions and puts the state back. The folder tests leave
 * that to guards whose destructors restore the variables, while the CPU test resets the affinity
 * mask itself.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/cpu_mask.h"

namespace {

// The old value is copied, since a later setenv may overwrite what getenv points to. An empty
// optional means the variable was unset, and it is unset again at the end. A null value removes
// the variable for the guard's life.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    EnvGuard(const char* n, const char* value) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~EnvGuard() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(Platform, FoldersComeFromTheWindowsVariablesWhenSet) {
    EnvGuard a("APPDATA", "/tmp/t-roaming"), l("LOCALAPPDATA", "/tmp/t-local"), u("USERPROFILE", "/tmp/t-home");
    EXPECT_EQ(platform::roaming_app_data(), "/tmp/t-roaming");
    EXPECT_EQ(platform::local_app_data(), "/tmp/t-local");
    EXPECT_EQ(platform::user_profile(), "/tmp/t-home");
}

TEST(Platform, FoldersFallBackToXdgUnderHome) {
    EnvGuard a("APPDATA", nullptr), l("LOCALAPPDATA", nullptr), u("USERPROFILE", nullptr);
    EnvGuard h("HOME", "/tmp/t-h"), c("XDG_CONFIG_HOME", nullptr), d("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::roaming_app_data(), "/tmp/t-h/.config");
    EXPECT_EQ(platform::local_app_data(), "/tmp/t-h/.local/share");
    EXPECT_EQ(platform::user_profile(), "/tmp/t-h");
    // Guards go in reverse order: these two first bring back the unset state that c and d made,
    // and then c and d restore the original values.
    EnvGuard c2("XDG_CONFIG_HOME", "/tmp/xc"), d2("XDG_DATA_HOME", "/tmp/xd");
    EXPECT_EQ(platform::roaming_app_data(), "/tmp/xc");
    EXPECT_EQ(platform::local_app_data(), "/tmp/xd");
}

// Narrowing the process to the first k CPUs it may use (as taskset or a
// container does) is what the count follows, not the machine's cores.
TEST(Platform, UsableCpusFollowTheAffinityMask) {
    cpu_set_t old;
    CPU_ZERO(&old);
    ASSERT_EQ(::sched_getaffinity(0, sizeof old, &old), 0);
    const int allowed = CPU_COUNT(&old);
    EXPECT_EQ(platform::usable_cpu_count(), std::optional<unsigned>(static_cast<unsigned>(allowed)));
    for (int k : {1, 2, 3}) {
        if (k > allowed) break;
        const cpu_set_t narrow = first_cpus_of(old, k);
        ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
        const std::optional<unsigned> n = platform::usable_cpu_count();
        // The full mask is back before the check and the next round; n was taken while the narrow
        // one held.
        ASSERT_EQ(::sched_setaffinity(0, sizeof old, &old), 0);
        EXPECT_EQ(n, std::optional<unsigned>(static_cast<unsigned>(k))) << k;
    }
}

}  // namespace
