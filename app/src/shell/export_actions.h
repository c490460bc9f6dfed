// The export dialog as the top bar and the frame reach it.
#pragma once

struct App;

// Whether an export job runs.
bool export_running(const App& app);
// Opens the export dialog with the project, its name and the folder of the
// project file (none before the first save).
void open_export_dialog(App& app);
