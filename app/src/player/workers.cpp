#include "player/workers.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <latch>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/json.h"
#include "base/numeric.h"
#include "engines/engines.h"
#include "model/enum_json.h"
#include "model/list_ops.h"
#include "platform/platform.h"

std::atomic<uint64_t> RENDER_THREADS{0};

namespace {

// Process-wide and never destroyed: a detached render thread may still store a
// gain while the process runs its exit handlers.
struct CalibrationCache {
    std::mutex lock;
    std::optional<std::unordered_map<std::string, double>> map;
};
CalibrationCache& CALIBRATION_CACHE() {
    static CalibrationCache* cache = new CalibrationCache();
    return *cache;
}

// The working state of one render_phrases call, shared by its workers.
struct RenderWork {
    RenderBuffer& buffer;
    const std::vector<TrackRender>& tracks;
    const std::vector<PhraseJob>& phrases;
    const RenderEngine& engine;
    double from = 0.0;

    std::vector<double> gains;
    std::atomic<size_t> next_calibration{0};
    // One per track, released when its gain is known; a phrase is sung
    // meanwhile but mixed only after its track's gain is there.
    std::vector<std::unique_ptr<std::latch>> calibrated;
    std::atomic<uint64_t> next_job{0};

    // Sung phrases are added into the buffer in phrase order, whatever order
    // they finish in: where phrases overlap, the float sums are then the same
    // on every render, so an export is the same file every time. A phrase that
    // finishes early waits, sung, in `parked` until the phrases before it are
    // in; whichever worker finds the next phrase ready adds the run.
    std::mutex done_lock;  // guards parked, next_commit, committing and the outcome
    std::condition_variable progress;
    std::vector<std::optional<std::vector<float>>> parked;
    size_t next_commit = 0;  // phrases below it are in the buffer
    bool committing = false;
    size_t max_ahead = 0;  // how far the workers may sing ahead of next_commit
    // Phrases are let in to be sung in order, while their estimated memory
    // fits beside the phrases in flight (a phrase alone always may).
    std::vector<uint64_t> estimates;
    uint64_t memory_budget = kRenderMemoryBudget;
    size_t next_admit = 0;
    uint64_t in_flight = 0;
    RenderOutcome outcome;

    RenderWork(RenderBuffer& b, const std::vector<TrackRender>& t, const std::vector<PhraseJob>& p,
               const RenderEngine& e, double f)
        : buffer(b), tracks(t), phrases(p), engine(e), from(f), gains(t.size(), 1.0), parked(p.size()) {
        calibrated.reserve(t.size());
        for (size_t i = 0; i < t.size(); ++i) calibrated.push_back(std::make_unique<std::latch>(1));
        estimates.reserve(p.size());
        for (const PhraseJob& job : p)
            estimates.push_back(job.track < t.size() ? phrase_memory_estimate(job, t[job.track]) : 0);
    }
};

void mix_phrase(RenderBuffer& buffer, const std::vector<float>& sound, int64_t offset, double w, double gain_left,
                double gain_right) {
    const int64_t total = static_cast<int64_t>(buffer.total_frames);
    const int64_t count = static_cast<int64_t>(sound.size());
    // Samples before frame 0 and from total_frames on are dropped.
    int64_t j = 0, end = count;
    if (offset >= total) {
        end = 0;
    } else if (offset >= 0) {
        end = std::min(count, total - offset);
    } else if (offset <= -count) {
        j = count;
    } else {
        j = -offset;
        end = std::min(count, total - offset);
    }
    while (j < end) {
        const int64_t block_end = std::min(end, j + static_cast<int64_t>(kMixBlockFrames));
        std::lock_guard hold(buffer.lock);
        float* out = buffer.samples.data();
        for (; j < block_end; ++j) {
            const int64_t f = offset + j;
            const double x = static_cast<double>(sound[static_cast<size_t>(j)]) * w;
            out[2 * f] += static_cast<float>(gain_left * x);
            out[2 * f + 1] += static_cast<float>(x * gain_right);
        }
    }
}

// Raises ready_frames to the start of the first phrase not yet in the buffer.
void raise_ready(RenderWork& work) {
    const uint64_t total = work.buffer.total_frames;
    uint64_t candidate = total;
    if (work.next_commit < work.phrases.size()) {
        const double start = (work.phrases[work.next_commit].start - work.from) * kRenderRate;
        candidate = std::min(total, frames_of(std::fmax(0.0, start)));
    }
    uint64_t current = work.buffer.ready_frames.load();
    while (current < candidate && !work.buffer.ready_frames.compare_exchange_weak(current, candidate)) {
    }
}

// Parks phrase i's sound; when the next phrase to add is ready and nobody is
// adding, adds every ready phrase in order.
void commit(RenderWork& work, size_t i, std::vector<float> sound) {
    std::unique_lock hold(work.done_lock);
    work.parked[i] = std::move(sound);
    if (work.committing) return;
    work.committing = true;
    while (work.next_commit < work.phrases.size() && work.parked[work.next_commit]) {
        const size_t k = work.next_commit;
        std::vector<float> ready = std::move(*work.parked[k]);
        work.parked[k].reset();
        hold.unlock();
        const PhraseJob& job = work.phrases[k];
        const TrackRender& tr = work.tracks[job.track];
        work.calibrated[job.track]->wait();
        const int64_t offset = frame_position((job.start - work.from) * kRenderRate);
        mix_phrase(work.buffer, ready, offset, work.gains[job.track], tr.gain_left, tr.gain_right);
        ready = {};
        hold.lock();
        ++work.next_commit;
        raise_ready(work);
        work.progress.notify_all();
    }
    work.committing = false;
}

std::vector<float> sing_one(RenderWork& work, size_t i) {
    const PhraseJob& job = work.phrases[i];
    const TrackRender& tr = work.tracks[job.track];
    try {
        const std::vector<EngineNote> notes = collect_rebased_engine_notes(job.notes, job.start);
        std::optional<AutoCurves> automation;
        if (tr.automation) automation = tr.automation->shifted(job.start);
        std::vector<float> sound =
            work.engine.sing(tr.engine_version, tr.engine, notes, tr.voice, job.seed, automation);
        std::lock_guard hold(work.done_lock);
        ++work.outcome.sung;
        return sound;
    } catch (...) {
        // The phrase counts as rendered silence, so the output never waits
        // before it; reporting it must not fail that.
        try {
            const std::string reason = exception_text(std::current_exception());
            engines::store_last_engine_error(
                fmt::format("A phrase could not be sung ({}); it plays as silence.", reason));
            std::lock_guard hold(work.done_lock);
            if (work.outcome.failed++ == 0) work.outcome.first_error = reason;
        } catch (...) {
        }
        return {};
    }
}

void render_worker(RenderWork& work) {
    // Calibrations first, as work of the same pool: one per track.
    for (;;) {
        const size_t c = work.next_calibration.fetch_add(1);
        if (c >= work.tracks.size()) break;
        double gain = 1.0;
        try {
            gain = calibration_gain(work.tracks[c], work.engine);
        } catch (...) {
            gain = 1.0;
        }
        work.gains[c] = gain;
        work.calibrated[c]->count_down();
    }
    for (;;) {
        if (work.buffer.stop.load()) return;
        const uint64_t i = work.next_job.fetch_add(1);
        if (i >= work.phrases.size()) return;
        const uint64_t need = work.estimates[i];
        {
            // Sing no further ahead of the buffer than the look-ahead allows,
            // so parked phrases stay few while one slow phrase is sung; and
            // only while the phrase's memory fits beside those in flight.
            std::unique_lock hold(work.done_lock);
            work.progress.wait(hold, [&] {
                if (work.buffer.stop.load()) return work.next_admit == i;
                return i < work.next_commit + work.max_ahead && work.next_admit == i &&
                       (work.in_flight == 0 ||
                        need <= work.memory_budget - std::min(work.in_flight, work.memory_budget));
            });
            ++work.next_admit;
            work.progress.notify_all();
            if (work.buffer.stop.load()) return;
            work.in_flight += need;
        }
        std::vector<float> sound = sing_one(work, static_cast<size_t>(i));
        {
            std::lock_guard hold(work.done_lock);
            work.in_flight -= need;
            work.progress.notify_all();
        }
        commit(work, static_cast<size_t>(i), std::move(sound));
    }
}

}  // namespace

const RenderEngine& default_render_engine() {
    static const RenderEngine* engine = new RenderEngine{
        [](uint32_t version, EngineKind kind, const std::vector<EngineNote>& notes, const VoiceProfile& voice,
           uint64_t seed, const std::optional<AutoCurves>& automation) {
            return engines::engine_sing(version, kind, notes, voice, seed, automation ? &*automation : nullptr);
        },
        [](uint32_t version, EngineKind kind, const VoiceProfile& voice) {
            return engines::engine_calibration(version, kind, voice);
        }};
    return *engine;
}

uint64_t render_worker_count(uint64_t setting, std::optional<unsigned> hardware_threads) {
    if (setting != 0) return std::min(setting, kMaxRenderThreads);
    if (!hardware_threads || *hardware_threads < 2) return 1;
    return std::min<uint64_t>(*hardware_threads - 1, 8);
}

uint64_t render_worker_count(uint64_t setting) { return render_worker_count(setting, platform::usable_cpu_count()); }

std::string calibration_key(const TrackRender& track) {
    std::string voice;
    voice.reserve(128);
    try {
        voice = json::to_text(track.voice);
    } catch (...) {
        voice.clear();
    }
    return fmt::format("{}|{}|{}", track.engine_version, engine_kind_name(track.engine), voice);
}

double calibration_gain(const TrackRender& track, const RenderEngine& engine) {
    const std::string key = calibration_key(track);
    CalibrationCache& cache = CALIBRATION_CACHE();
    {
        std::lock_guard hold(cache.lock);
        if (cache.map && !cache.map->empty()) {
            auto found = cache.map->find(key);
            if (found != cache.map->end()) return found->second;
        }
    }
    const double value = engine.calibration(track.engine_version, track.engine, track.voice);
    std::lock_guard hold(cache.lock);
    if (!cache.map)
        cache.map.emplace();
    else if (cache.map->size() > kCalibrationCacheLimit)
        cache.map->clear();
    (*cache.map)[key] = value;
    return value;
}

std::optional<double> cached_calibration_gain(const std::string& key) {
    CalibrationCache& cache = CALIBRATION_CACHE();
    std::lock_guard hold(cache.lock);
    if (!cache.map) return std::nullopt;
    auto found = cache.map->find(key);
    if (found == cache.map->end()) return std::nullopt;
    return found->second;
}

size_t calibration_cache_entries() {
    CalibrationCache& cache = CALIBRATION_CACHE();
    std::lock_guard hold(cache.lock);
    return cache.map ? cache.map->size() : 0;
}

void clear_calibration_cache() {
    CalibrationCache& cache = CALIBRATION_CACHE();
    std::lock_guard hold(cache.lock);
    if (cache.map) cache.map->clear();
}

uint64_t workers_within_budget(std::vector<uint64_t> estimates, uint64_t budget) {
    if (estimates.empty()) return kMaxRenderThreads;
    const auto middle = estimates.begin() + static_cast<ptrdiff_t>(estimates.size() / 2);
    std::nth_element(estimates.begin(), middle, estimates.end());
    if (*middle == 0) return kMaxRenderThreads;
    return std::max<uint64_t>(1, budget / *middle);
}

uint64_t phrase_memory_estimate(const PhraseJob& job, const TrackRender& track) {
    return numeric::saturate_cast<uint64_t>(planned_seconds(job, track.voice) *
                                            static_cast<double>(kPlanBytesPerSecond));
}

RenderOutcome render_phrases(std::shared_ptr<RenderBuffer> buffer, std::vector<TrackRender> tracks,
                             std::vector<PhraseJob> phrases, double from, const RenderEngine& engine,
                             std::optional<uint64_t> worker_setting, uint64_t memory_budget) {
    RenderWork work(*buffer, tracks, phrases, engine, from);
    work.memory_budget = memory_budget;
    const uint64_t setting = worker_setting ? *worker_setting : RENDER_THREADS.load();
    uint64_t n = render_worker_count(setting);
    if (setting == 0) n = std::min(n, workers_within_budget(work.estimates, work.memory_budget));
    work.max_ahead = 4 * n + 16;
    // The calling thread is the first worker; a thread that cannot be started
    // leaves its share to the workers that run.
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    for (uint64_t k = 1; k < n; ++k) {
        try {
            threads.emplace_back([&work] {
                try {
                    render_worker(work);
                } catch (...) {
                }
            });
        } catch (...) {
            break;
        }
    }
    try {
        render_worker(work);
    } catch (...) {
    }
    for (std::thread& t : threads) t.join();
    work.outcome.workers = threads.size() + 1;
    return work.outcome;
}

void playback_render_thread(std::shared_ptr<RenderBuffer> buffer, std::vector<TrackRender> tracks,
                            std::vector<PhraseJob> phrases, double from) {
    try {
        render_phrases(std::move(buffer), std::move(tracks), std::move(phrases), from);
    } catch (...) {
        engines::store_last_engine_error(
            fmt::format("The render stopped ({}).", exception_text(std::current_exception())));
    }
}

void preview_render_thread(std::shared_ptr<RenderBuffer> buffer, std::vector<TrackRender> tracks,
                           std::vector<PhraseJob> phrases) {
    playback_render_thread(std::move(buffer), std::move(tracks), std::move(phrases), 0.0);
}
