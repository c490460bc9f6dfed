// The frame's steps for the start window and the About window: each shows
// its window while the App's flag is set and acts on the answer right after
// drawing, in the same frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

struct App;
namespace ui {
class Frame;
}

// While `start_window_open` is set: the window, then the check box, a removed
// recent entry (each saved at once) and the chosen action (parked behind the
// unsaved-changes question while the project has changes).
void start_window_step(App& app, ui::Frame& frame);

// While `about_open` is set: the window; Close, Escape and a click outside
// close it; "Open-source licences" opens the folder and leaves it open.
void about_step(App& app, ui::Frame& frame);

// The folder "licenses" beside `executable`, when it exists as a folder.
std::optional<std::filesystem::path> licences_folder_beside(const std::optional<std::filesystem::path>& executable);

// Opens the licences folder in the file manager, or says why it cannot.
void open_licences_folder(App& app);

// Opens a link or folder with the desktop's opener. A failure to start is
// the result; a failure of the opener itself is noticed off the frame's
// thread and reaches the status line through `opener_failures_step`.
Result<void> open_outside(App& app, const std::string& target);
// Takes the texts of failed openers into the status line (the last one
// shows); true when there was one.
bool opener_failures_step(App& app);

// Opens a news post's address in the browser; a failure goes to the status line.
void open_news_link(App& app, const std::string& link);

// Whether each recent entry's file is there, as far as the path-status cache
// knows this frame (present until it has looked); asks it to look.
std::vector<bool> recent_presence(App& app, ui::Frame& frame);
