// The export dialog as the top bar, the menus and the frame reach it.
#pragma once

#include <optional>
#include <string>

struct App;
namespace ui {
class Frame;
}

// Whether an export job runs.
bool export_running(const App& app);
// Opens the export dialog with the project, its name and the folder of the
// project file (none before the first save).
void open_export_dialog(App& app);
// The dialog's frame step over the App's export state, project, path-status
// cache, file dialogs and decoded clips (see dialogs/export_dialog.h).
std::optional<std::string> show_export_dialog(App& app, ui::Frame& frame);
