/*
 * Builds the App from its services, stored settings and a default project, and carries out undo,
 * redo and adding a track. Undo and redo load the project from undo_history, while adding a track
 * first pushes the current state there. All three clear the note selection, whose indices belong
 * to the former contents, and set changed.
 */
#include "shell/app.h"

#include "audio/host.h"
#include "dialogs/settings_rules.h"
#include "shell/settings_store.h"

AppServices default_app_services() {
    AppServices services;
    services.list_output_devices = [] { return list_output_devices(audio::sdl_audio_host()); };
    services.settings_path = [] { return settings_path(); };
    services.processors = [] { return logical_processors(); };
    return services;
}

std::optional<std::vector<OutputDeviceEntry>> list_output_devices(audio::AudioHost& host) {
    return collect_output_device_names(host, host.output_devices());
}

std::vector<OutputDeviceEntry> collect_output_device_names(const audio::AudioHost& host,
                                                           const std::vector<audio::AudioDevice>& devices) {
    std::vector<OutputDeviceEntry> entries;
    for (const audio::AudioDevice& device : devices) {
        // A device that yields no entry is skipped, so an entry's index need not match its
        // device's.
        if (std::optional<OutputDeviceEntry> entry = audio::output_device_name(host, device))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

namespace {
void stop(std::optional<Playback>& playback) {
    // The flag is set before the reset, while the buffer can still be reached through playback.
    if (playback && playback->buffer) playback->buffer->stop.store(true);
    playback.reset();
}
}  // namespace

App::~App() {
    stop(playback);
    stop(preview_playback);
}

App make_app(AppServices services) {
    App app;
    // Moved in first because the settings path is then asked of app.services. Calling an empty
    // std::function would throw, hence the test there.
    app.services = std::move(services);
    app.settings = load_settings(app.services.settings_path ? app.services.settings_path() : std::nullopt);
    app.project = Project::new_default();
    app.start_window_open = app.settings.show_start;
    return app;
}

void App::undo() {
    if (!undo_history.undo_into(project)) return;
    selected_notes.clear();
    roll_edit.reset();
    // The restored project may have a different number of tracks, so the old index cannot simply
    // be kept.
    current_track = repair_current_track(project, current_track);
    changed = true;
}

void App::redo() {
    if (!undo_history.redo_into(project)) return;
    selected_notes.clear();
    roll_edit.reset();
    current_track = repair_current_track(project, current_track);
    changed = true;
}

void App::add_vocal_track() {
    undo_history.push(project);
    TrackData track = Project::add_numbered_track(project);
    // Must come before current_track moves to the new track. With no valid current track the
    // language stays as created.
    if (current_track < project.tracks.size()) track.language = project.tracks[current_track].language;
    project.tracks.push_back(std::move(track));
    current_track = project.tracks.size() - 1;
    selected_notes.clear();
    changed = true;
}

// The leading :: is needed because the member hides the free function of the same name;
// export_frame_count does likewise.
DecodedAudioMap App::collect_track_audio() const { return ::collect_track_audio(project, project_path, audio_cache); }

uint64_t App::export_frame_count() const {
    return ::export_frame_count(project, collect_track_audio(), export_dialog.ticks);
}
