// The system's file dialogs: open a file, save a file, pick a folder. Each
// runs modally on the main thread and returns the chosen path, or none when
// the user cancelled. Tests hand the App a fake that answers from a queue.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One filter of a dialog: its shown name and the extensions it lists (without
// dots), in order.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::filesystem::path> open_file(const FileFilter& filter) = 0;
    // `proposed_name` is the file name shown in the name field.
    virtual std::optional<std::filesystem::path> save_file(const FileFilter& filter,
                                                           const std::string& proposed_name) = 0;
    virtual std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start) = 0;
};

// The native dialogs of the desktop.
FileDialogs& native_file_dialogs();

}  // namespace platform
