// Speed of the player on a 3-minute, 4-track song (bench_song.h):
// - BM_FirstSound: from start_playback (fake sound host, 8 render threads) to
//   the first frame of the first phrase being ready; the calibration cache is
//   emptied before each start (the first Play of a session). BM_FirstSoundCached
//   keeps it (every later Play of the same voices).
// - BM_ExportSong: the song exported as a 48 kHz 24-bit stereo mix with the
//   automatic worker count; realtime_x = seconds of song per second of wall time.
// - BM_PlayBuffer: the play buffer of the whole song (one buffer for all
//   tracks) and the process's resident memory after preparing it (its pages
//   are fresh zeros, taken only as phrases are mixed in); BM_ExportSong reports
//   the peak with the whole buffer rendered, limited and written.
// - BM_ExportHour96kFloat/{0,1}: an hour-long song (a phrase at each end; 1: and
//   an hour-long audio clip) exported at 96000 Hz, 32-bit float stereo: peak_MB.
// - BM_PlaySong: the song played (fake host, automatic workers) until its whole render
//   is ready: the first sound, the whole render and the peak memory.
// - BM_PlayGaplessTracks/60/{1,4}: the same for one and four tracks that each
//   open with a 60 s phrase without a rest.
// Every peak_MB is the peak resident memory of that benchmark alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "audio/fake_host.h"
#include "base/result.h"
#include "bench_song.h"
#include "model/list_ops.h"
#include "player/export_job.h"
#include "player/playback.h"
#include "player/workers.h"

namespace {

const Project& song() {
    static const Project p = bench_song::song();
    return p;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The peak resident memory of one benchmark alone: the kernel's high-water
// mark is reset before it runs (clear_refs 5) and read after (VmHWM), so the
// figure does not carry the peaks of the benchmarks that ran before it.
// Falls back to the process peak where the reset is not allowed.
void reset_peak_memory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
double peak_memory_mb() {
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        double kb = -1.0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtod(line + 6, nullptr);
        }
        std::fclose(f);
        if (kb >= 0) return kb / 1024.0;
    }
    return peak_rss_mb();
}

audio::FakeAudioHost& fake_host() {
    static audio::FakeAudioHost* host = [] {
        auto* h = new audio::FakeAudioHost();
        h->devices.push_back({audio::AudioDevice{"fake", "Fake device"}, audio::StreamConfig{}});
        return h;
    }();
    return *host;
}

// `tracks` tracks of `seconds` of notes without a rest (quarter notes at 120
// bpm), each its own chord tone: every track opens with one phrase of `seconds`.
Project gapless_song(double seconds, int tracks) {
    static const char* const lyrics[] = {"la", "\u3042", "love", "\u304B"};
    Project p = Project::new_default();
    p.tracks.clear();
    const int notes = static_cast<int>(seconds * 2.0);
    for (int t = 0; t < tracks; ++t) {
        TrackData track = TrackData::new_default("Voice " + std::to_string(t + 1));
        for (int i = 0; i < notes; ++i)
            track.notes.push_back(NoteData::from_lyric(lyrics[i % 4], i * 480.0, 480.0, 57 + 4 * t + (i % 3)));
        p.tracks.push_back(std::move(track));
    }
    return p;
}

// Plays `project` from 0 through the fake host with the automatic worker
// count (the editor's default) until the whole
// render is ready: the time to the first sound (the first frame ready), the
// time to the whole render, and the peak memory meanwhile.
void play_through(benchmark::State& state, const Project& project) {
    RENDER_THREADS = 0;
    double first_ms = 0.0, whole_ms = 0.0, peak = 0.0;
    for (auto _ : state) {
        reset_peak_memory();
        const auto t0 = std::chrono::steady_clock::now();
        Result<Playback> playback = start_playback(fake_host(), project, 0.0, false, 0.0, 0.0, {});
        if (!playback) {
            state.SkipWithError(playback.error().c_str());
            break;
        }
        std::shared_ptr<RenderBuffer> buffer = playback->buffer;
        while (buffer->ready_frames.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        first_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        while (buffer->ready_frames.load() < buffer->total_frames)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        whole_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        std::weak_ptr<RenderBuffer> watch = buffer;
        buffer.reset();
        playback = fail("done");
        while (!watch.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        peak = std::max(peak, peak_memory_mb());
        state.ResumeTiming();
    }
    RENDER_THREADS = 0;
    const double n = static_cast<double>(state.iterations());
    state.counters["first_sound_ms"] = first_ms / n;
    state.counters["whole_render_ms"] = whole_ms / n;
    state.counters["peak_MB"] = peak;
}

void first_sound(benchmark::State& state, bool cached, uint64_t threads) {
    audio::FakeAudioHost host;
    host.devices.push_back({audio::AudioDevice{"fake", "Fake device"}, audio::StreamConfig{}});
    RENDER_THREADS = threads;
    double start_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cached) clear_calibration_cache();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        Result<Playback> playback = start_playback(host, song(), 0.0, false, 0.0, 0.0, {});
        start_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!playback) {
            state.SkipWithError(playback.error().c_str());
            break;
        }
        std::shared_ptr<RenderBuffer> buffer = playback->buffer;
        while (buffer->ready_frames.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.PauseTiming();
        // Stop and let the render thread end before the next start.
        buffer->stop = true;
        std::weak_ptr<RenderBuffer> watch = buffer;
        buffer.reset();
        playback = fail("stopped");
        while (!watch.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
    }
    RENDER_THREADS = 0;
    state.counters["start_playback_ms"] = start_ms / static_cast<double>(state.iterations());
}

void BM_FirstSound(benchmark::State& state) { first_sound(state, false, 8); }
void BM_FirstSoundCached(benchmark::State& state) { first_sound(state, true, static_cast<uint64_t>(state.range(0))); }

// The floor of the first sound: singing the song's first phrase alone.
void BM_SingFirstPhrase(benchmark::State& state) {
    Result<PreparedRender> r = prepare_render(song(), 0.0, {}, TrackSelection{}, false, 0.0);
    if (!r) {
        state.SkipWithError(r.error().c_str());
        return;
    }
    const PhraseJob& job = r->phrases.front();
    const TrackRender& tr = r->tracks[job.track];
    const std::vector<EngineNote> notes = collect_rebased_engine_notes(job.notes, job.start);
    std::optional<AutoCurves> automation;
    if (tr.automation) automation = tr.automation->shifted(job.start);
    size_t samples = 0;
    for (auto _ : state) {
        std::vector<float> sound =
            default_render_engine().sing(tr.engine_version, tr.engine, notes, tr.voice, job.seed, automation);
        samples = sound.size();
        benchmark::DoNotOptimize(sound.data());
    }
    state.counters["phrase_s"] = static_cast<double>(samples) / 48000.0;
}

// Exports `project` (every track ticked, one mix) to a temporary file, or to
// the path in TESSARYN_BENCH_EXPORT, kept for inspection. False after
// reporting the failure to `state`.
bool export_once(benchmark::State& state, const Project& project, const DecodedAudioMap& clips, uint64_t rate,
                 uint8_t bits) {
    const char* keep = std::getenv("TESSARYN_BENCH_EXPORT");
    const std::filesystem::path path = keep ? std::filesystem::path(keep)
                                            : std::filesystem::temp_directory_path() /
                                                  ("tessaryn-bench-export-" + std::to_string(::getpid()) + ".wav");
    ExportDialog d;
    d.ticks.assign(project.tracks.size(), true);
    d.folder = path.parent_path().string();
    d.file_name = path.stem().string();
    ExportJob job;
    job.project = project;
    job.outputs = d.build_outputs(project);
    job.frames = export_frame_count(project, clips, d.ticks);
    job.clips = clips;
    job.rate = rate;
    job.bits = bits;
    job.render_threads = 0;  // automatic, as the editor starts
    auto [sender, receiver] = make_export_channel();
    job.sender.emplace(std::move(sender));
    export_render_thread(std::move(job));
    if (!keep) std::filesystem::remove(path);
    std::optional<ExportMessage> last;
    while (auto m = receiver.try_receive()) last = m;
    if (!last || !last->ok) {
        state.SkipWithError(last ? last->text.c_str() : "no result");
        return false;
    }
    return true;
}

void BM_ExportSong(benchmark::State& state) {
    double seconds = 0.0;
    reset_peak_memory();
    for (auto _ : state) {
        if (!export_once(state, song(), {}, 48000, 1)) break;
        seconds += bench_song::kSeconds;
    }
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    // The whole rendered buffer, the limiter's scratch and the writer's output,
    // and the phrases in flight while it renders.
    state.counters["peak_MB"] = peak_memory_mb();
}

// The longest song a render takes is an hour, its last second included.
constexpr double kHourSeconds = 3598.0;

// One vocal track singing a short phrase at the start and one ending at
// kHourSeconds (120 bpm: 960 ticks a second), so the singing is quick but
// the export spans the hour; with `clip`, also an audio track whose clip lasts the whole hour.
Project hour_song(bool clip) {
    Project p = Project::new_default();
    p.tracks.clear();
    TrackData voice = TrackData::new_default("Voice");
    const double last = kHourSeconds * 960.0 - 8 * 480.0;
    for (double at : {0.0, last}) {
        for (int i = 0; i < 8; ++i)
            voice.notes.push_back(NoteData::from_lyric("la", at + i * 480.0, 480.0, 60 + i % 3));
    }
    p.tracks.push_back(std::move(voice));
    if (clip) p.tracks.push_back(TrackData::new_named("Backing", "backing.wav"));
    return p;
}

// A full-scale stereo sine of kHourSeconds at 48000 Hz (1.38 GB) on track 1.
DecodedAudioMap hour_clip() {
    const size_t frames = static_cast<size_t>(kHourSeconds * 48000.0);
    std::vector<float> s(2 * frames);
    for (size_t k = 0; k < frames; ++k)
        s[2 * k] = s[2 * k + 1] = static_cast<float>(std::sin(static_cast<double>(k % 48000) * 0.0575958653));
    return DecodedAudioMap{{1, std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio{std::move(s), {}})}};
}

// The hour exported at 96000 Hz, 32-bit float stereo; state.range(0) = 1 adds
// the hour-long clip track. The render buffer holds the hour at 48 kHz (1.38 GB
// of floats, its pages taken only where something is mixed in or the limiter
// scales); the limiter adds a gain a frame (0.69 GB) and, when a peak passes
// its ceiling, two more; the writer resamples and writes in blocks. The clip
// (1.38 GB) is resident before the peak is reset and so counts in peak_MB.
void BM_ExportHour96kFloat(benchmark::State& state) {
    const bool clip = state.range(0) != 0;
    const Project project = hour_song(clip);
    // Freed with the benchmark, so the peaks of the later ones do not carry it.
    const DecodedAudioMap clips = clip ? hour_clip() : DecodedAudioMap{};
    reset_peak_memory();
    for (auto _ : state) {
        if (!export_once(state, project, clips, 96000, 2)) break;
    }
    state.counters["peak_MB"] = peak_memory_mb();
}

// Playing the 3-minute song to the end of its render.
void BM_PlaySong(benchmark::State& state) { play_through(state, song()); }

// state.range(1) tracks that each open with one phrase of state.range(0)
// seconds without a rest: the first sound waits for the first phrases (one
// per track) sung whole.
void BM_PlayGaplessTracks(benchmark::State& state) {
    play_through(state, gapless_song(static_cast<double>(state.range(0)), static_cast<int>(state.range(1))));
}

void BM_PlayBuffer(benchmark::State& state) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        Result<PreparedRender> r = prepare_render(song(), 0.0, {}, TrackSelection{}, false, 0.0);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        bytes = r->buffer->samples.capacity() * sizeof(float);
        benchmark::DoNotOptimize(r->buffer->samples.data());
    }
    state.counters["buffer_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

}  // namespace

BENCHMARK(BM_PlayBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FirstSoundCached)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SingFirstPhrase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportSong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExportHour96kFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlaySong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlayGaplessTracks)
    ->Args({60, 1})
    ->Args({60, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
