// The program's start: the window options, the creator that builds the App
// once the window and its GUI context exist, and the main routine.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "player/export_job.h"
#include "shell/app.h"
#include "ui/window.h"

// The window's options: the title of an untitled project, 1440 x 900 when not
// maximized, at least 1000 x 620, maximized, the program's icon.
ui::WindowOptions app_window_options();

// Builds the App of a fresh start (fonts, style, settings, the first project,
// the update state, the settings in force, the feed fetch when enabled).
// `file` is the command-line file: a voice file is installed, anything else
// opened.
std::unique_ptr<App> create_app(ui::CreateContext& context, AppServices services,
                                const std::optional<std::filesystem::path>& file = std::nullopt);

// The export dialog the App starts with.
ExportDialog default_export_options();

// Hands the file argument (args[1]) to a running instance and ends, or opens
// the window and runs the App until it closes; the window's error when it
// cannot be made.
Result<void> run_app(const std::vector<std::string>& args);
