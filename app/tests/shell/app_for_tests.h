// An App for the command, transport and preview tests: no settings file, a
// fake sound host with one device, and projects of "la" notes at 120 bpm
// (960 ticks a second).
#pragma once

#include <chrono>
#include <memory>
#include <thread>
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
        // Each start asks for the host first: the buffers in use then are
        // remembered, so that the test can wait for their render threads.
        services.audio_host = [this]() -> audio::AudioHost& {
            remember_buffers();
            return *host;
        };
        app = make_app(std::move(services));
        app.start_window_open = false;
    }
    ~AppWithHost() {
        // The streams go before the host they belong to.
        remember_buffers();
        app.stop_playback();
        if (app.preview_playback) app.preview_playback->buffer->stop = true;
        app.preview_playback.reset();
        // The render threads are detached; the test program must not end
        // while they still sing (each holds its buffer until it returns).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (const std::weak_ptr<RenderBuffer>& b : buffers) {
            while (!b.expired() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void remember_buffers() {
        if (app.playback) buffers.push_back(app.playback->buffer);
        if (app.preview_playback) buffers.push_back(app.preview_playback->buffer);
    }
    std::vector<std::weak_ptr<RenderBuffer>> buffers;
    TrackData& track() { return app.project.tracks[app.current_track]; }
};

// Services with no settings file, an empty device list and four processors;
// tests replace what they need before making the App.
inline AppServices quiet_services() {
    AppServices services;
    services.settings_path = [] { return std::optional<std::filesystem::path>(); };
    services.list_output_devices = [] { return std::optional(std::vector<OutputDeviceEntry>{}); };
    services.processors = [] { return std::optional<size_t>(4); };
    return services;
}

// An App of `quiet_services` with the start window closed: what the window
// tests draw from.
inline App quiet_app() {
    App app = make_app(quiet_services());
    app.start_window_open = false;
    return app;
}

inline NoteData note_at(double tick, double len, double pitch = 60.0) {
    return NoteData::from_lyric("la", tick, len, pitch);
}

}  // namespace shell_test
