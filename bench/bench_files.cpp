// Opening a song of 40 tracks (20 vocal tracks of 500 notes, 20 clips of
// 30 s): App::open_path through the end of the first headless frame, and,
// separately, until every clip is decoded into the cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "audio/wav.h"
#include "model/project_file.h"
#include "shell/app.h"
#include "ui/headless.h"

namespace fs = std::filesystem;

namespace {

struct Song {
    fs::path root;
    fs::path file;
    Song() {
        char tmpl[] = "/tmp/tessaryn-bench-files-XXXXXX";
        root = fs::path(mkdtemp(tmpl));
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        Project p = Project::new_default();
        p.tracks.clear();
        std::vector<float> samples(48000 * 30 * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i % 200) / 200.0 - 0.5);
        for (int t = 0; t < 20; ++t) {
            // GCC 12 false positive: it takes the insert in "literal" + std::string&& for an overlapping copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            TrackData vocal = TrackData::new_default("v" + std::to_string(t));
#pragma GCC diagnostic pop
            for (int i = 0; i < 500; ++i)
                vocal.notes.push_back(NoteData::from_lyric("la", i * 240.0, 200.0, 60.0 + i % 12));
            p.tracks.push_back(std::move(vocal));
            const std::string name = "song audio/c" + std::to_string(t) + ".wav";
            fs::create_directories(root / "song audio");
            (void)audio::write_wav_file(root / name, samples, 48000, audio::WavBits::Float32, false);
            // GCC 12 false positive: it takes the insert in "literal" + std::string&& for an overlapping copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            p.tracks.push_back(TrackData::new_named("c" + std::to_string(t), name));
#pragma GCC diagnostic pop
        }
        file = root / "song.tessaryn";
        (void)save_project_file(p, file);
    }
    ~Song() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

App bench_app(const fs::path& root) {
    AppServices services;
    services.settings_path = [root] { return std::optional<fs::path>(root / "settings.json"); };
    services.list_output_devices = [] { return std::optional(std::vector<OutputDeviceEntry>{}); };
    services.processors = [] { return std::optional<size_t>(8); };
    App app = make_app(std::move(services));
    app.start_window_open = false;
    return app;
}

void BM_OpenProject(benchmark::State& state) {
    static Song song;
    ui::HeadlessWindow window;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<App>(bench_app(song.root));
        for (int i = 0; i < 3; ++i) window.frame([&](ui::Frame& f) { app->update(f); });
        state.ResumeTiming();
        app->open_path(song.file);
        window.frame([&](ui::Frame& f) { app->update(f); });
        state.PauseTiming();
        // The worker stops after its clip at hand; that wait is not the open's.
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

void BM_OpenProjectUntilClipsDecoded(benchmark::State& state) {
    static Song song;
    for (auto _ : state) {
        App app = bench_app(song.root);
        app.open_path(song.file);
        while (app.clip_loading) {
            app.poll_clip_loading();
            if (app.clip_loading) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (app.audio_cache.size() != 20) state.SkipWithError("clips missing");
    }
}
BENCHMARK(BM_OpenProjectUntilClipsDecoded)->Unit(benchmark::kMillisecond);

}  // namespace
