// Idle frames of the editor: App::update and ImGui::Render of a 500-note
// project, and of projects of 100,000 and 400,000 notes, in a real ImGui
// context with the program's fonts, no GPU.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "imgui_internal.h"
#include "inspector/inspector.h"
#include "roll/view.h"
#include "shell/app.h"
#include "support/pointer_drag.h"
#include "ui/headless.h"

namespace {

App bench_app(int notes = 500) {
    AppServices services;
    services.settings_path = [] { return std::optional<std::filesystem::path>(); };
    services.list_output_devices = [] { return std::optional(std::vector<OutputDeviceEntry>{}); };
    services.processors = [] { return std::optional<size_t>(8); };
    App app = make_app(std::move(services));
    TrackData& track = app.project.tracks[0];
    for (int i = 0; i < notes; ++i) track.notes.push_back(NoteData::from_lyric("la", i * 240.0, 200.0, 60.0 + i % 12));
    return app;
}

void BM_FrameIdle(benchmark::State& state) {
    App app = bench_app();
    ui::HeadlessWindow window;
    for (int i = 0; i < 3; ++i) window.frame([&](ui::Frame& f) { app.update(f); });
    for (auto _ : state) window.frame([&](ui::Frame& f) { app.update(f); });
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

// The idle frame of a large project, a note selected: 200 tracks of 2,000
// notes (400,000) or one track of 100,000. What a frame draws is what is in
// view, so it should cost about what the small project's frame does.
void idle_notes(benchmark::State& state, int total, InspectorTab tab) {
    const int per_track = total >= 200000 ? 2000 : total;
    App app = bench_app(0);
    app.project.tracks.clear();
    for (int t = 0; t < total / per_track; ++t) {
        TrackData track = TrackData::new_default("Voice " + std::to_string(t + 1));
        track.notes.reserve(static_cast<size_t>(per_track));
        for (int i = 0; i < per_track; ++i)
            track.notes.push_back(NoteData::from_lyric("la", i * 240.0, 200.0, 60.0 + (i * 5) % 12));
        app.project.tracks.push_back(std::move(track));
    }
    app.start_window_open = false;
    app.current_track = 0;
    app.selected_notes = {0};
    app.inspector_state.inspector_tab = tab;
    ui::HeadlessWindow window;
    // As the window's OpenGL renderer does: draw lists past 64k vertices are
    // split into commands with vertex offsets.
    window.begin_frame();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    window.end_frame();
    auto frame = [&](ui::Frame& f) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        app.update(f);
    };
    // The first frames compute what is kept (the pitch line, counts); the
    // worker's line is waited for, so the measured frames are idle ones.
    for (int i = 0; i < 3; ++i) window.frame(frame);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app.roll_edit.pitch_line.pending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.frame(frame);
    }
    for (int i = 0; i < 3; ++i) window.frame(frame);
    for (auto _ : state) window.frame(frame);
}
void BM_FrameIdleNotes(benchmark::State& state) {
    idle_notes(state, static_cast<int>(state.range(0)), InspectorTab::Voice);
}
BENCHMARK(BM_FrameIdleNotes)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The 100,000-note song's idle frame with each other inspector page shown
// (1 Note, 2 Expression, 3 Tuning), the first note selected.
void BM_FrameIdlePages(benchmark::State& state) {
    idle_notes(state, 100000, static_cast<InspectorTab>(state.range(0)));
}
BENCHMARK(BM_FrameIdlePages)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A Move drag of all 2,000 notes of a track in the whole frame, as the window
// draws it: the press on the first note, then one pointer step per frame;
// alone, and beside 199 more such tracks (400,000 notes).
void BM_FrameDragMany(benchmark::State& state) {
    App app = bench_app(0);
    TrackData& track = app.project.tracks[0];
    for (int i = 0; i < 2000; ++i)
        track.notes.push_back(NoteData::from_lyric("la", i * 240.0, 200.0, 60.0 + (i * 5) % 12));
    for (size_t i = 0; i < 2000; ++i) app.selected_notes.insert(i);
    // With range(0) more tracks of 2,000 notes beside it.
    for (int64_t t = 0; t < state.range(0); ++t) app.project.tracks.push_back(app.project.tracks[0]);
    app.start_window_open = false;
    app.tool = Tool::Select;
    app.roll_edit.roll_view.top_pitch = 66;  // the first note's row in view beside a tall track list
    ui::HeadlessWindow window;
    window.begin_frame();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL renderer
    window.end_frame();
    auto frame = [&](ui::Frame& f) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        app.update(f);
    };
    for (int i = 0; i < 4; ++i) window.frame(frame);
    // The roll fills the central panel's window.
    const ImGuiWindow* roll = ImGui::FindWindowByName("roll");
    if (!roll) {
        state.SkipWithError("no roll window");
        return;
    }
    const RollLayout layout =
        roll_layout(ImRect(roll->Pos, ImVec2(roll->Pos.x + roll->Size.x, roll->Pos.y + roll->Size.y)));
    const RollCoords coords(layout, app.roll_edit.roll_view);
    const NoteData& first = app.project.tracks[0].notes[0];
    const ImVec2 origin(coords.x(first.tick + first.len / 2), coords.y(first.pitch) + 9);
    drag_one_step_per_iteration(state, window, origin, frame);
    state.counters["moved"] =
        app.project.tracks[0].notes[0].tick != 0.0 || app.project.tracks[0].notes[0].pitch != 60.0;
}
BENCHMARK(BM_FrameDragMany)->Arg(0)->Arg(199)->Unit(benchmark::kMillisecond);

}  // namespace
