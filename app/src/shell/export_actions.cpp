/*
 * Connects the App to the export dialog, whose state lives in app.export_dialog between frames.
 */
#include "shell/export_actions.h"

#include "dialogs/export_dialog.h"
#include "shell/app.h"

bool export_running(const App& app) { return app.export_dialog.exporting(); }

void open_export_dialog(App& app) {
    std::optional<std::filesystem::path> folder;
    // A bare file name has no parent path, so the folder stays empty then too.
    if (app.project_path && app.project_path->has_parent_path()) folder = app.project_path->parent_path();
    app.export_dialog.open_for(app.project, app.project_name, folder);
}

std::optional<std::string> show_export_dialog(App& app, ui::Frame& frame) {
    // The last two members are callbacks, so file dialogs and clips are fetched when the dialog
    // calls them.
    const ExportDialogContext context{app.export_dialog, app.project, app.path_status,
                                      [&app]() -> platform::FileDialogs& { return app.file_dialogs(); },
                                      [&app] { return app.collect_track_audio(); }};
    return show_export_dialog(context, frame);
}
