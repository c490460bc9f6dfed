// The track list: one headless frame of the song view with 32 tracks, 16
// vocal tracks of 500 notes and 16 audio tracks with 3-minute clips, the
// whole song in view.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "tracks/song_view.h"
#include "ui/headless.h"

namespace {

void BM_TrackListDraw(benchmark::State& state) {
    Project project;
    DecodedAudioCache cache;
    auto clip = std::make_shared<audio::DecodedAudio>(audio::DecodedAudio::from_samples([] {
        std::vector<float> s(48000 * 180 * 2);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
        return s;
    }()));
    for (int t = 0; t < 32; ++t) {
        TrackData track;
        track.name = "Track " + std::to_string(t + 1);
        if (t % 2 == 0) {
            for (int i = 0; i < 500; ++i)
                track.notes.push_back(NoteData::from_lyric("la", i * 480.0, 480.0, 55.0 + (i * 5) % 14));
        } else {
            track.audio = "/clip" + std::to_string(t) + ".wav";
            cache[resolve_audio_path(*track.audio, std::nullopt).string()] = clip;
        }
        project.tracks.push_back(std::move(track));
    }
    size_t current = 0;
    RollEdit roll_edit;
    double cursor = 0;
    std::function<void(const Project&)> push = [](const Project&) {};
    bool edited = false, reset = false;
    SongView view;
    // 500 quarter notes are 125 bars; 3 minutes at 120 bpm are 90 bars: 125 bars in 1000 points.
    view.px_per_bar = 8.0;
    ui::HeadlessWindow window({1300, 1600});
    auto frame = [&](ui::Frame& f) {
        // As the window's OpenGL renderer does: draw lists past 64k vertices
        // are split into commands with vertex offsets.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1300, 1600));
        ImGui::Begin("tracks", nullptr, ImGuiWindowFlags_NoDecoration);
        // Nothing edits the project between frames: one revision, as the program's idle frames have.
        TrackPanelContext ctx{std::nullopt, project,      cache, current, roll_edit, cursor, push, edited,
                              reset,        std::nullopt, 480.0, f.fonts, &f,        {},     1};
        draw_song_view(view, ctx);
        ImGui::End();
    };
    window.begin_frame();  // an empty frame first: the flag takes effect from the next one
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    window.end_frame();
    window.frame(frame);
    for (auto _ : state) window.frame(frame);
}
BENCHMARK(BM_TrackListDraw)->Unit(benchmark::kMicrosecond);

// One frame of the song view whose last note lies at tick 1e18, zoomed
// fully out (the whole song in view) and scrolled to `state.range(0)` % of
// it; the vertices drawn are reported.
void BM_SongViewHugeTickZoomedOut(benchmark::State& state) {
    Project project;
    TrackData track;
    track.notes = {NoteData::from_lyric("la", 0, 480, 60), NoteData::from_lyric("la", 1e18, 480, 62)};
    project.tracks = {track, track};
    DecodedAudioCache cache;
    size_t current = 0;
    RollEdit roll_edit;
    double cursor = 0;
    std::function<void(const Project&)> push = [](const Project&) {};
    bool edited = false, reset = false;
    SongView view;
    view.px_per_bar = 1e-12f;  // below the zoom that fits the song: the frame raises it to that
    ui::HeadlessWindow window({1300, 600});
    float zoom = 1e-9f;
    auto frame = [&](ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1300, 600));
        ImGui::Begin("tracks", nullptr, ImGuiWindowFlags_NoDecoration);
        f.zoom_factor = zoom;
        TrackPanelContext ctx{std::nullopt, project, cache,        current, roll_edit, cursor, push,
                              edited,       reset,   std::nullopt, 480.0,   f.fonts,   &f,     {}};
        draw_song_view(view, ctx);
        ImGui::End();
    };
    window.move_pointer(600, 20);
    window.frame(frame);
    zoom = 1.0f;
    view.scroll_bars = 1e18 / 1920.0 * static_cast<double>(state.range(0)) / 100.0;
    window.frame(frame);
    size_t vertices = 0;
    for (auto _ : state) {
        window.frame(frame);
        const ImDrawData* data = ImGui::GetDrawData();
        vertices = static_cast<size_t>(data ? data->TotalVtxCount : 0);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["px_per_bar"] = view.px_per_bar;
}
BENCHMARK(BM_SongViewHugeTickZoomedOut)->Arg(0)->Arg(90)->Unit(benchmark::kMicrosecond);

}  // namespace
