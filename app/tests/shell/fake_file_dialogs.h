// File dialogs for tests: each call takes the next answer from a queue (a
// path, or none for a cancel; an empty queue cancels) and records what was
// asked.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"

namespace shell_test {

struct FileDialogRequest {
    std::string kind;  // "open", "save", "folder"
    platform::FileFilter filter;
    std::string proposed_name;
    std::optional<std::filesystem::path> start;
};

class FakeFileDialogs final : public platform::FileDialogs {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<FileDialogRequest> requests;

    std::optional<std::filesystem::path> open_file(const platform::FileFilter& filter) override {
        requests.push_back({"open", filter, "", std::nullopt});
        return next();
    }
    std::optional<std::filesystem::path> save_file(const platform::FileFilter& filter,
                                                   const std::string& proposed) override {
        requests.push_back({"save", filter, proposed, std::nullopt});
        return next();
    }
    std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start) override {
        requests.push_back({"folder", {}, "", start});
        return next();
    }

private:
    std::optional<std::filesystem::path> next() {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace shell_test
