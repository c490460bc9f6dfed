// One idle frame of the editor: App::update and ImGui::Render of a 500-note
// project in a real ImGui context with the program's fonts, no GPU.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "shell/app.h"
#include "ui/headless.h"

namespace {

App bench_app() {
    AppServices services;
    services.settings_path = [] { return std::optional<std::filesystem::path>(); };
    services.list_output_devices = [] { return std::optional(std::vector<OutputDeviceEntry>{}); };
    services.processors = [] { return std::optional<size_t>(8); };
    App app = make_app(std::move(services));
    TrackData& track = app.project.tracks[0];
    for (int i = 0; i < 500; ++i) track.notes.push_back(NoteData::from_lyric("la", i * 240.0, 200.0, 60.0 + i % 12));
    return app;
}

void BM_FrameIdle(benchmark::State& state) {
    App app = bench_app();
    ui::HeadlessWindow window;
    for (int i = 0; i < 3; ++i) window.frame([&](ui::Frame& f) { app.update(f); });
    for (auto _ : state) window.frame([&](ui::Frame& f) { app.update(f); });
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
