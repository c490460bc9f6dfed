#include "shell/start.h"

#include <imgui.h>

#include <thread>

#include "dialogs/settings_rules.h"
#include "phonetics/phonemes.h"
#include "shell/file_actions.h"
#include "shell/instance.h"
#include "shell/product.h"
#include "ui/style.h"

ui::WindowOptions app_window_options() {
    ui::WindowOptions options;
    options.app_name = std::string(kProductWord);
    options.title = window_title(false, "untitled");
    options.inner_size = ImVec2(1440, 900);
    options.min_inner_size = ImVec2(1000, 620);
    options.maximized = true;
    options.icon = ui::app_icon();
    return options;
}

ExportDialog default_export_options() { return ExportDialog::with_defaults(); }

namespace {

// The first English lyric of a run would otherwise wait for the pronunciation
// dictionary to be parsed (a tenth of a second); importing a song is often the
// first thing a user does, so the parse starts at once on a thread of its own.
void start_dictionary_parse() {
    try {
        std::thread([] {
            try {
                warm_english_dictionary();
            } catch (...) {
                // The first lyric that needs it parses it, and reports there.
            }
        }).detach();
    } catch (...) {
        // No thread to be had: the dictionary is parsed on first use instead.
    }
}

}  // namespace

std::unique_ptr<App> create_app(ui::CreateContext& context, AppServices services,
                                const std::optional<std::filesystem::path>& file) {
    start_dictionary_parse();
    context.fonts = ui::app_font_definitions();
    ImGuiStyle& style = ImGui::GetStyle();
    ui::apply_app_colours(style);
    ui::apply_app_style(style);

    auto app = std::make_unique<App>(make_app(std::move(services)));
    app->repaint = context.repaint;
    app->export_dialog = default_export_options();
    if (std::optional<std::filesystem::path> folder = voice_library::voices_folder())
        app->library_voices = voice_library::scan_voice_library(*folder);
    {
        ui::RepaintHandle repaint = context.repaint;
        app->inbox_receiver = instance::InboxWatcher::start(instance::inbox_folder(), [repaint] { repaint.request(); });
    }
    {
        ui::RepaintHandle repaint = context.repaint;
        app->update_state = updates::UpdateState::create({}, [repaint] { repaint.request(); });
    }
    app->apply_settings(nullptr);
    context.zoom = zoom_for_ui_scale(app->settings.ui_scale);
    if (app->settings.check_updates) {
        ui::RepaintHandle repaint = context.repaint;
        app->update_state->start_feed_fetch([repaint] { repaint.request(); });
    }
    if (!app->project.tracks.empty()) app->project.tracks.front().language = app->settings.new_language;
    if (file) {
        if (lower_extension(*file) == "tessarynvoice") {
            app->install_voice(*file);
        } else {
            app->start_window_open = false;
            app->open_path(*file);
        }
    }
    return app;
}

Result<void> run_app(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> file;
    if (args.size() > 1) file = std::filesystem::path(args[1]);
    if (instance::hand_off_to_running_instance(file)) return {};
    std::unique_ptr<App> app;
    return ui::run_window(
        app_window_options(),
        [&](ui::CreateContext& context) { app = create_app(context, default_app_services(), file); },
        [&](ui::Frame& frame) { app->update(frame); });
}
