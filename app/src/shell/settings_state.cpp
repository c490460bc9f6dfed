// The settings in force: where the file lives, loading, saving with its
// status text, putting the record into force, and the device list.
#include <fmt/format.h>

#include "dialogs/settings_rules.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/settings_store.h"
#include "shell/sound_settings.h"

std::optional<std::filesystem::path> settings_path() {
    const std::filesystem::path folder = platform::roaming_app_data();
    // Without a roaming folder there is no path: `load_settings` then gives the defaults, and
    // `save_settings` reports the failure.
    if (folder.empty()) return std::nullopt;
    return folder / "Tessaryn" / "settings.json";
}

Settings load_settings(const std::optional<std::filesystem::path>& path) {
    if (!path) return Settings{};
    return read_settings_file(*path);
}

void App::save_settings() {
    // The path comes from the services, which may name another place than `settings_path` does. A
    // successful save leaves the status text alone.
    const std::optional<std::filesystem::path> path = services.settings_path();
    if (!path) {
        status_text = "Could not save the settings: no APPDATA folder";
        return;
    }
    if (Result<void> saved = save_settings_file(settings, *path); !saved)
        status_text = fmt::format("Could not save the settings: {}", saved.error());
}

void App::apply_settings(ui::Frame* frame) {
    apply_sound_settings(settings);
    // Without a frame the zoom is left as it is and the rest still applies. The zoom is limited,
    // but the record is not: a scale of 3 gives a zoom of 2.
    if (frame) set_interface_zoom(*frame, zoom_for_ui_scale(settings.ui_scale));
    roll_edit.roll_view.follow_playhead = settings.follow_playhead;
    roll_edit.roll_view.wheel_scrolls_time = settings.wheel_scrolls_time;
    roll_edit.default_lyric = settings.default_lyric;
}

std::vector<OutputDeviceEntry> current_output_devices(const AppServices& services) {
    // An unset function and a failed listing both give an empty list.
    if (!services.list_output_devices) return {};
    return services.list_output_devices().value_or(std::vector<OutputDeviceEntry>{});
}

void App::refresh_output_devices() {
    output_devices = current_output_devices(services);
    // Refreshing also switches the inspector to the Settings tab.
    inspector_state.inspector_tab = InspectorTab::Settings;
}
