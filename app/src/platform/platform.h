// The only module that knows the operating system. The rest of the program
// asks it for the per-user folders and similar services by what they are for.
//
// Folders: the roaming and local application-data folders and the user's home
// come from APPDATA, LOCALAPPDATA and USERPROFILE when those are set (tests set
// them to temporary folders); otherwise from the XDG folders under $HOME.
#pragma once

#include <filesystem>

namespace platform {

std::filesystem::path roaming_app_data();  // APPDATA, else $XDG_CONFIG_HOME or ~/.config
std::filesystem::path local_app_data();    // LOCALAPPDATA, else $XDG_DATA_HOME or ~/.local/share
std::filesystem::path user_profile();      // USERPROFILE, else $HOME

// Gives the memory the allocator holds free back to the system (freed
// start-up work stays resident otherwise). Takes a few milliseconds.
void release_free_memory();

}  // namespace platform
