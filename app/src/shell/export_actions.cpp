#include "shell/export_actions.h"

#include "shell/app.h"

bool export_running(const App& app) { return app.export_dialog.exporting(); }

void open_export_dialog(App& app) {
    std::optional<std::filesystem::path> folder;
    if (app.project_path && app.project_path->has_parent_path()) folder = app.project_path->parent_path();
    app.export_dialog.open_for(app.project, app.project_name, folder);
}
