// The only module that knows the operating system. The rest of the program
// asks it for the per-user folders and similar services by what they are for.
//
// Folders: the roaming and local application-data folders and the user's home
// come from APPDATA, LOCALAPPDATA and USERPROFILE when those are set (tests set
// them to temporary folders); otherwise from the XDG folders under $HOME.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

std::filesystem::path roaming_app_data();  // APPDATA, else $XDG_CONFIG_HOME or ~/.config
std::filesystem::path local_app_data();    // LOCALAPPDATA, else $XDG_DATA_HOME or ~/.local/share
std::filesystem::path user_profile();      // USERPROFILE, else $HOME

// The number of CPUs this process may run on (its affinity mask, which a
// container, taskset or a job object narrows below the machine's cores);
// none when the system cannot tell.
std::optional<unsigned> usable_cpu_count();

}  // namespace platform
