// An App for the command, transport and preview tests: no settings file, a
// fake sound host with one device, and projects of "la" notes at 120 bpm
// (960 ticks a second).
#pragma once

#include <memory>
#include <vector>

#include "audio/fake_host.h"
#include "shell/app.h"

namespace shell_test {

struct AppWithHost {
    std::unique_ptr<audio::FakeAudioHost> host = std::make_unique<audio::FakeAudioHost>();
    App app;

    AppWithHost() {
        host->devices.push_back({audio::AudioDevice{"out", "Speakers"}, audio::StreamConfig{}});
        AppServices services;
        services.settings_path = [] { return std::optional<std::filesystem::path>(); };
        services.list_output_devices = [] { return std::optional<std::vector<OutputDeviceEntry>>(); };
        services.processors = [] { return std::optional<size_t>(4); };
        audio::FakeAudioHost* h = host.get();
        services.audio_host = [h]() -> audio::AudioHost& { return *h; };
        app = make_app(std::move(services));
        app.start_window_open = false;
    }
    ~AppWithHost() {
        // The streams go before the host they belong to.
        app.stop_playback();
        app.preview_playback.reset();
    }
    TrackData& track() { return app.project.tracks[app.current_track]; }
};

inline NoteData note_at(double tick, double len, double pitch = 60.0) {
    return NoteData::from_lyric("la", tick, len, pitch);
}

}  // namespace shell_test
