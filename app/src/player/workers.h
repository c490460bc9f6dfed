// Render workers and calibration gains.
//
// `render_phrases` sings every phrase of a prepared render into its play
// buffer on a pool of worker threads, in start order, so that playback can
// begin as soon as the first phrases are done. The pool first measures one
// calibration gain per track (the only loudness correction: phrases are sung
// without normalising), then takes phrases. A phrase may be sung while the
// gains are still being measured (singing does not need them), but it is mixed
// only once its track's gain is known, so the first phrases are ready about a
// calibration earlier. Gains are kept per voice, engine version and engine
// kind in the process-wide `CALIBRATION_CACHE`.
//
// Memory: a phrase's plan holds about kPlanBytesPerSecond per second of its
// audio while it is sung (a 2-minute phrase about 1.5 GB), so the workers take
// phrases against kRenderMemoryBudget, estimated from each phrase's length,
// and the automatic worker count is no more than the budget keeps busy.
//
// Failures never leave playback waiting: a phrase whose singing fails is
// counted as rendered silence (it raises `ready_frames` like any other) and its
// reason goes to the last-engine-error slot that the status line shows; a
// calibration that fails gives the gain 1.0; a worker thread that cannot be
// started leaves its share to the others (the render thread itself is one of
// the workers).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/render.h"

// The render thread setting ("render_threads"): 0 = automatic. Read once at the
// start of each render; the settings step of the shell writes it.
extern std::atomic<uint64_t> RENDER_THREADS;

// More workers than this are never started, whatever the setting says.
inline constexpr uint64_t kMaxRenderThreads = 64;
// A finished phrase is added into the buffer this many frames per lock hold,
// so the output callback never waits for a whole phrase.
inline constexpr uint64_t kMixBlockFrames = 4096;
// While the engine sings a phrase its plan holds about this much memory per
// second of the phrase's audio (per-sample control tracks in double precision,
// the excitation and the tract at the tube's internal rate).
inline constexpr uint64_t kPlanBytesPerSecond = uint64_t{12} << 20;
// The phrases being sung at one time may hold this much memory together, by
// that estimate: a worker takes the next phrase only when it fits beside the
// ones in flight. A phrase larger than the budget is sung alone.
inline constexpr uint64_t kRenderMemoryBudget = uint64_t{192} << 20;
// The calibration cache is emptied before a store when it holds more entries.
inline constexpr size_t kCalibrationCacheLimit = 64;

// What a render sings with; `default_render_engine` is the engine dispatch
// (engine libraries with the built-in engine as fall-back). Tests give their own.
struct RenderEngine {
    std::function<std::vector<float>(uint32_t version, EngineKind kind, const std::vector<EngineNote>& notes,
                                     const VoiceProfile& voice, uint64_t seed,
                                     const std::optional<AutoCurves>& automation)>
        sing;
    std::function<double(uint32_t version, EngineKind kind, const VoiceProfile& voice)> calibration;
};
const RenderEngine& default_render_engine();

// The number of workers for a setting: the setting capped at kMaxRenderThreads,
// or for 0 the hardware threads minus one limited to 1..8 (1 when unknown).
uint64_t render_worker_count(uint64_t setting, std::optional<unsigned> hardware_threads);
// The same with the number of CPUs this process may use.
uint64_t render_worker_count(uint64_t setting);

// "{version}|{Tube|Formant}|{compact voice JSON}".
std::string calibration_key(const TrackRender& track);
// The track's calibration gain, from the cache or measured (outside every lock).
double calibration_gain(const TrackRender& track, const RenderEngine& engine = default_render_engine());
// The cached gain of a key, if any; the number of entries; dropping them all.
std::optional<double> cached_calibration_gain(const std::string& key);
size_t calibration_cache_entries();
void clear_calibration_cache();

// What a render did; the playback threads drop it, tests and the export read it.
struct RenderOutcome {
    uint64_t workers = 0;
    uint64_t sung = 0;    // phrases mixed into the buffer
    uint64_t failed = 0;  // phrases that failed and count as silence
    std::string first_error;
};

// The memory a phrase is expected to hold while it is sung.
uint64_t phrase_memory_estimate(const PhraseJob& job, const TrackRender& track);
// How many workers the budget keeps busy: the budget over the median of the
// phrases' estimates, at least 1. A worker keeps the memory of the largest
// phrase it sang for the next one (the heap holds freed blocks for reuse), so
// the automatic worker count stays within this and the render's memory
// follows the budget.
uint64_t workers_within_budget(std::vector<uint64_t> estimates, uint64_t budget);

// Sings every phrase into `buffer`; returns when all workers have ended (all
// phrases done, or `stop` seen). `worker_setting` none: RENDER_THREADS.
// Phrases are taken in start order, each once the estimates of the phrases in
// flight leave room for it within `memory_budget`.
RenderOutcome render_phrases(std::shared_ptr<RenderBuffer> buffer, std::vector<TrackRender> tracks,
                             std::vector<PhraseJob> phrases, double from,
                             const RenderEngine& engine = default_render_engine(),
                             std::optional<uint64_t> worker_setting = std::nullopt,
                             uint64_t memory_budget = kRenderMemoryBudget);

// The bodies of the detached render threads of a playback and a preview. They
// catch everything; a render that fails leaves its reason in the status line.
void playback_render_thread(std::shared_ptr<RenderBuffer> buffer, std::vector<TrackRender> tracks,
                            std::vector<PhraseJob> phrases, double from);
void preview_render_thread(std::shared_ptr<RenderBuffer> buffer, std::vector<TrackRender> tracks,
                           std::vector<PhraseJob> phrases);
