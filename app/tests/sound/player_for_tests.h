// Builders shared by the player tests: projects of sung notes at 120 bpm
// (960 ticks a second), clips, and a render engine whose answers are known.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "player/render.h"
#include "player/workers.h"

namespace player_test {

inline constexpr double kTicksPerSecond = 960.0;

// A note sung on "la" from `start` for `dur` seconds.
inline NoteData note_s(double start, double dur, double pitch = 60.0) {
    return NoteData::from_lyric("la", start * kTicksPerSecond, dur * kTicksPerSecond, pitch);
}

inline TrackData vocal(std::string name, std::vector<NoteData> notes) {
    TrackData t = TrackData::new_default(std::move(name));
    t.notes = std::move(notes);
    return t;
}

inline TrackData audio_track(std::string name) { return TrackData::new_named(std::move(name), name + ".wav"); }

inline Project project_of(std::vector<TrackData> tracks) {
    Project p = Project::new_default();
    p.tracks = std::move(tracks);
    return p;
}

// A clip of `frames` frames; frame k holds (left(k), right(k)).
template <class L, class R>
audio::DecodedAudioHandle clip_of(size_t frames, L left, R right) {
    std::vector<float> s(2 * frames);
    for (size_t k = 0; k < frames; ++k) {
        s[2 * k] = left(k);
        s[2 * k + 1] = right(k);
    }
    return std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(s)));
}

// Waits (briefly) until `done` holds; false when it never does.
template <class F>
bool eventually(F done, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// `seconds` of quarter notes at 120 bpm from song time 0, without a rest.
inline std::vector<NoteData> gapless_notes(double seconds) {
    std::vector<NoteData> notes;
    for (int k = 0; k * 0.5 < seconds; ++k) notes.push_back(note_s(k * 0.5, 0.5, 60 + k % 5));
    return notes;
}

// A render engine that sings `length` samples of `level` per phrase and
// measures `gain`; phrases may be held until released by seed, and a seed in
// `throw_seeds` fails.
struct FakeEngine {
    float level = 0.25f;
    size_t length = 4800;
    double gain = 2.0;
    std::set<uint64_t> throw_seeds;
    std::map<uint64_t, float> seed_levels;  // a level of its own for a seed
    bool gated = false;
    bool calibration_throws = false;

    std::mutex lock;
    std::condition_variable cv;
    std::set<uint64_t> released;
    std::vector<uint64_t> started;
    std::atomic<int> calibrations{0};

    void release(uint64_t seed) {
        std::lock_guard hold(lock);
        released.insert(seed);
        cv.notify_all();
    }
    bool has_started(uint64_t seed) {
        std::lock_guard hold(lock);
        return std::find(started.begin(), started.end(), seed) != started.end();
    }

    RenderEngine engine() {
        return RenderEngine{[this](uint32_t, EngineKind, const std::vector<EngineNote>&, const VoiceProfile&,
                                   uint64_t seed, const std::optional<AutoCurves>&) {
                                std::unique_lock hold(lock);
                                started.push_back(seed);
                                if (gated) cv.wait(hold, [&] { return released.count(seed) > 0; });
                                if (throw_seeds.count(seed)) throw std::runtime_error("the tube burst");
                                auto own = seed_levels.find(seed);
                                return std::vector<float>(length, own == seed_levels.end() ? level : own->second);
                            },
                            [this](uint32_t, EngineKind, const VoiceProfile&) {
                                ++calibrations;
                                if (calibration_throws) throw std::runtime_error("no calibration");
                                return gain;
                            }};
    }
};

}  // namespace player_test
