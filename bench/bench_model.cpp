// Speed of the project model: building one track's engine notes and automation,
// and (with the project file) writing and reading a whole project.
#include <benchmark/benchmark.h>

#include "model/automation.h"
#include "model/engine_notes.h"
#include "model/project_file.h"

namespace {

// One track of `count` notes of 0.25 s, a strength on every note, two drawn
// lanes of 32,000 points.
Project engine_notes_project(int count) {
    Project p = Project::new_default();
    TrackData& t = p.tracks[0];
    for (int i = 0; i < count; ++i) {
        NoteData n;
        n.tick = 240.0 * i;  // 0.25 s at 120 bpm
        n.len = 240.0;
        n.pitch = 60 + i % 12;
        n.lyric = "la";
        n.syls = {SylData{{"l"}, "AA", {}, false}};
        n.style.strength = (i % 2 ? 0.4 : -0.3);
        t.notes.push_back(n);
    }
    for (int i = 0; i < 32000; ++i) {
        t.curves.lane(LaneKind::Loudness).emplace_back(15.0 * i, (i % 7) * 0.5);
        t.curves.lane(LaneKind::Tension).emplace_back(15.0 * i, (i % 5) * 0.1);
    }
    return p;
}

// The engine notes of one track, as the player asks for them before each
// playback, into a list it keeps; counter "ns_per_note" is the time per note
// (it stays about the same from 10,000 to 100,000 notes).
void BM_TrackEngineNotes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Project p = engine_notes_project(count);
    std::vector<EngineNote> notes;
    for (auto _ : state) {
        build_track_engine_notes(p, 0, notes);
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["ns_per_note"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TrackEngineNotes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The automation of the 2,000-note track.
void BM_TrackAutomation(benchmark::State& state) {
    const Project p = engine_notes_project(2000);
    for (auto _ : state) {
        std::optional<AutoCurves> automation = build_track_automation(p, 0);
        benchmark::DoNotOptimize(automation);
    }
}
BENCHMARK(BM_TrackAutomation)->Unit(benchmark::kMillisecond);

// 8 tracks, 10,000 notes in all (one syllable each, default style), two drawn
// lanes of 1,000 points per track.
Project round_trip_project() {
    Project p = Project::new_default();
    p.tracks.clear();
    for (int t = 0; t < 8; ++t) {
        TrackData track = TrackData::new_default("Track " + std::to_string(t + 1));
        for (int i = 0; i < 1250; ++i) {
            NoteData n;
            n.tick = 240.0 * i;
            n.len = 240.0;
            n.pitch = 60 + (i * 7) % 12;
            n.lyric = "la";
            n.syls = {SylData{{"l"}, "AA", {}, false}};
            track.notes.push_back(n);
        }
        for (int i = 0; i < 1000; ++i) {
            track.curves.lane(LaneKind::Loudness).emplace_back(15.0 * i, 0.25 * (i % 9));
            track.curves.lane(LaneKind::Pitch).emplace_back(15.0 * i, 3.5 * (i % 13) - 20.0);
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

void BM_ProjectRoundTrip(benchmark::State& state) {
    const Project p = round_trip_project();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = project_to_text(p);
        Result<Project> back = project_from_text(text);
        bytes += text.size();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ProjectRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
