// A folder holding an executable "xdg-open", put first on PATH for the test:
// the opener that open_externally finds (a recording spawner never starts it).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sound_test_support.h"

namespace shell_test {

struct FakeOpener {
    sound_test::TempFolder dir;
    sound_test::EnvGuard path{"PATH", ""};
    FakeOpener() {
        const std::filesystem::path opener = dir.path / "xdg-open";
        std::ofstream(opener) << "";
        ::chmod(opener.c_str(), 0755);
        setenv("PATH", dir.path.c_str(), 1);
    }
    std::filesystem::path program() const { return dir.path / "xdg-open"; }
};

}  // namespace shell_test
