/*
 * Computes the pitch line of a track, phrase by phrase, and keeps it in a cache while the track
 * does not change. Each auto_pitch_line call first installs a finished answer, then compares the
 * track with the remembered source, and only on a difference builds the engine notes and compares
 * them with the pending and shown keys. If those differ too, the line is computed in place or
 * posted to PitchWorker, whose answer a later poll picks up. Rising ids order the requests, so an
 * answer no newer than the installed one is dropped.
 */
#include "roll/pitchline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/numeric.h"
#include "engines/engines.h"
#include "model/engine_notes.h"
#include "synth/engine_pitch.h"

namespace {

constexpr double kLeadIn = 0.15;
constexpr double kTail = 0.2;
// In seconds, like the lead-in and tail: notes closer than this are drawn as one voiced span.
constexpr double kJoinGap = 0.002;
constexpr uint64_t kExtraValues = 4;
// Only every fourth computed value is stored, so the stored line has a quarter of
// kPitchRequestRate.
constexpr size_t kDecimation = 4;

// Holds copies of the notes and voice, so the worker computes without reading the project or the
// cache while they are being edited.
struct Request {
    uint64_t id = 0;
    PitchLine::Keys keys;
    VoiceProfile voice;
    std::function<void()> notify;
};

// A line comes back with the keys it was computed from: a line taken while a
// newer request waits is shown under its own keys, not under those of the
// line it replaced.
struct Answer {
    uint64_t id = 0;
    PitchLine::Keys keys;
    std::vector<PitchSegment> segments;
};

std::vector<PitchSegment> compute_line(const std::vector<EngineNote>& notes, const VoiceProfile& voice,
                                       uint32_t version, double offset) {
    std::vector<PitchSegment> segments;
    if (notes.empty()) return segments;
    for (const std::vector<EngineNote>& phrase : split_phrases(notes)) {
        if (phrase.empty()) continue;
        segments.push_back(phrase_pitch_lines(phrase, voice, version, offset));
    }
    return segments;
}

}  // namespace

// One thread that computes the latest posted request; a request posted while
// another is being computed waits in the single slot, replacing any older one.
class PitchWorker {
public:
    PitchWorker() : thread_([this] { run(); }) {}
    // The flag is set under the mutex so the worker cannot miss it between testing and sleeping.
    // The join waits for a computation already running, and a request still in the slot is
    // dropped.
    ~PitchWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void post(Request request) {
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(request);
        }
        wake_.notify_all();
    }
    std::optional<Answer> take() {
        std::lock_guard lock(mutex_);
        std::optional<Answer> answer = std::move(done_);
        // A moved-from optional still holds a value, so without this reset the next take would
        // return an empty shell as an answer.
        done_.reset();
        return answer;
    }

private:
    void run() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                // The predicate covers spurious wake-ups and a request posted while the thread was
                // busy.
                wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
                if (stop_) return;
                request = std::move(*pending_);
                pending_.reset();
            }
            Answer answer{request.id, {}, {}};
            // An exception that left the thread function would end the program. The empty answer
            // still goes out under its id, so the cache stops waiting for it.
            try {
                answer.segments = compute_line(request.keys.notes, request.voice, request.keys.engine_version,
                                               request.keys.pitch_offset);
            } catch (...) {
                // A line that cannot be computed shows as no line; the next
                // edit asks again.
                answer.segments.clear();
            }
            {
                std::lock_guard lock(mutex_);
                // The keys are moved only now because the computation above reads the notes from
                // them.
                answer.keys = std::move(request.keys);
                if (!done_ || done_->id < answer.id) done_ = std::move(answer);
            }
            // Called on the worker thread with the mutex released, so the callback may call take
            // or post without deadlock.
            if (request.notify) {
                try {
                    request.notify();
                } catch (...) {
                }
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;
    std::optional<Answer> done_;
    bool stop_ = false;
    // Declared last so that the mutex, condition and slots exist before the thread starts using
    // them.
    std::thread thread_;
};

PitchSegment phrase_pitch_lines(const std::vector<EngineNote>& phrase, const VoiceProfile& voice, uint32_t version,
                                double offset) {
    PitchSegment segment;
    if (phrase.empty()) return segment;
    const EngineNote& first = phrase.front();
    const EngineNote& last = phrase.back();
    // The lead-in is cut at time zero: a first note at 1.0 starts the segment at 0.85, one at 0.1
    // starts it at 0.
    segment.start = std::max(0.0, first.start - kLeadIn);
    segment.end = last.start + last.dur + kTail;
    for (const EngineNote& note : phrase) {
        // A note ending at 1.000 and the next starting at 1.001 share a span, while a start at
        // 1.010 opens a new one. Overlapping notes have a negative gap and join as well.
        if (!segment.voiced.empty() && note.start - segment.voiced.back().second < kJoinGap) {
            segment.voiced.back().second = note.start + note.dur;
        } else {
            segment.voiced.emplace_back(note.start, note.start + note.dur);
        }
    }
    // The note times are made relative to the segment, so that value 0 of the engine's answer
    // belongs to segment.start.
    std::vector<EngineNote> moved = phrase;
    for (EngineNote& note : moved) note.start -= segment.start;
    const double span = (segment.end - segment.start) * kPitchRequestRate;
    // A span that is negative or not a number asks for no values beyond the extra ones, and a huge
    // one saturates instead of overflowing the conversion.
    uint64_t count = span > 0.0 ? numeric::saturate_cast<uint64_t>(std::floor(span)) : 0;
    // A phrase longer than the engine can plan is asked for what it can give.
    count = std::min(count, MAX_PLAN_SAMPLES) + kExtraValues;
    const std::vector<double> raw = engines::engine_pitch(version, moved, voice, kPitchRequestRate, count);
    segment.pitch.reserve(raw.size() / kDecimation + 1);
    // Stored value i lies 4 * i / kPitchRequestRate seconds after the segment's start. Nine raw
    // values leave three, at 0, 4 and 8.
    for (size_t i = 0; i < raw.size(); i += kDecimation) segment.pitch.push_back(static_cast<float>(raw[i] - offset));
    return segment;
}

uint32_t pitch_line_engine_version(uint32_t requested) {
    const std::vector<uint32_t> available = engines::available_engine_versions();
    return engines::serving_engine_version(available, requested);
}

namespace {

bool keys_equal(const PitchLine::Keys& keys, const std::vector<EngineNote>& notes, size_t track, double portamento,
                double offset, uint32_t version) {
    // The cheap comparisons come first, so the notes are compared one by one only when everything
    // else matches.
    return keys.engine_version == version && keys.track == track && keys.portamento_ms == portamento &&
           keys.pitch_offset == offset && keys.notes.size() == notes.size() && engine_notes_equal(keys.notes, notes);
}

bool tempos_equal(const std::vector<TempoPoint>& a, const std::vector<TempoPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].tick == b[i].tick && a[i].bpm == b[i].bpm)) return false;
    return true;
}

// The track index must be valid here; auto_pitch_line checks it before calling.
bool source_equal(const PitchLine::Source& source, const Project& project, size_t track,
                  const std::vector<uint32_t>& versions, uint64_t revision) {
    const TrackData& data = project.tracks[track];
    // Revision 0 means none was given and forces the full comparison. With a matching revision,
    // the address and size of the note list must also agree before the deep comparison is skipped.
    const bool same_revision = revision != 0 && source.revision == revision && source.notes_data == data.notes.data() &&
                               source.notes_size == data.notes.size();
    return source.track == track && source.key_shift == project.key_shift &&
           source.pitch_shift == project.pitch_shift && source.versions == versions &&
           tempos_equal(source.tempos, project.tempos) && (same_revision || source.data == data);
}

}  // namespace

bool poll_pitch_line(PitchLine& cache) {
    if (!cache.worker) return false;
    std::optional<Answer> answer = cache.worker->take();
    if (!answer || answer->id <= cache.installed) return false;
    cache.segments = std::move(answer->segments);
    cache.installed = answer->id;
    cache.notes = std::move(answer->keys.notes);
    cache.track = answer->keys.track;
    cache.portamento_ms = answer->keys.portamento_ms;
    cache.pitch_offset = answer->keys.pitch_offset;
    cache.engine_version = answer->keys.engine_version;
    // An answer to an older request is shown, but the newer one stays pending: with 7 posted and 6
    // arriving, 6 is installed and 7 is still awaited.
    if (answer->id == cache.posted) cache.pending.reset();
    return true;
}

void auto_pitch_line(PitchLine& cache, const Project& project, size_t track, const std::function<void()>& notify,
                     uint64_t revision) {
    poll_pitch_line(cache);
    if (track >= project.tracks.size()) return;
    const std::vector<uint32_t> versions = engines::available_engine_versions();
    if (cache.source && source_equal(*cache.source, project, track, versions, revision)) {
        // The content was equal even if the revision was not, so the new revision and list address
        // are stored to let the next call skip the deep comparison.
        cache.source->revision = revision;
        cache.source->notes_data = project.tracks[track].notes.data();
        cache.source->notes_size = project.tracks[track].notes.size();
        return;
    }

    // Working lists are assigned rather than rebuilt, so a drag that changes
    // the track every frame reuses their storage.
    std::vector<EngineNote>& notes = cache.scratch;
    build_track_engine_notes(project, track, notes);
    const TrackData& data = project.tracks[track];
    // The clamped voice serves both the computation and the keys, so two portamento settings that
    // clamp to the same value do not differ in that key.
    const VoiceProfile voice = data.synthesis_voice().clamped();
    // In semitones, with pitch_shift in hundredths: a shift of 50 and a key shift of 2 give 2.5.
    const double offset = project.pitch_shift / 100.0 + static_cast<double>(project.key_shift);
    const uint32_t version = engines::serving_engine_version(versions, data.engine_version);
    // The track is remembered once its line is asked for or shown: while it
    // changes every frame (a drag) each frame asks anew, and a copy would
    // only be thrown away.
    auto remember_source = [&] {
        if (!cache.source) cache.source.emplace();
        cache.source->track = track;
        cache.source->data = data;
        cache.source->tempos = project.tempos;
        cache.source->key_shift = project.key_shift;
        cache.source->pitch_shift = project.pitch_shift;
        cache.source->versions = versions;
        cache.source->revision = revision;
        cache.source->notes_data = data.notes.data();
        cache.source->notes_size = data.notes.size();
    };

    // The same line is already on its way, so posting it again would only repeat the work.
    if (cache.pending && keys_equal(*cache.pending, notes, track, voice.portamento_ms, offset, version)) {
        remember_source();
        return;
    }
    if (cache.notes && cache.engine_version == version && cache.track == track &&
        cache.portamento_ms == voice.portamento_ms && cache.pitch_offset == offset &&
        cache.notes->size() == notes.size() && engine_notes_equal(*cache.notes, notes)) {
        // Back to the line on show: an older request still running is no
        // longer wanted.
        if (cache.pending) {
            cache.pending.reset();
            // Raising both numbers makes the running request stale. With 5 posted, both become 6,
            // and answer 5 is then refused by poll_pitch_line.
            cache.installed = ++cache.posted;
        }
        remember_source();
        return;
    }
    // The remembered track no longer matches, and leaving it would let a change back to it return
    // early while a request for other notes is pending.
    cache.source.reset();

    if (cache.inline_requests) {
        cache.segments = compute_line(notes, voice, version, offset);
        // Taking a new id here also outdates any answer the worker may still deliver.
        cache.installed = ++cache.posted;
        cache.notes = notes;
        cache.track = track;
        cache.portamento_ms = voice.portamento_ms;
        cache.pitch_offset = offset;
        cache.engine_version = version;
        cache.pending.reset();
        return;
    }
    // The thread is started on the first request that needs it, so a cache that computes inline
    // does without one.
    if (!cache.worker) cache.worker = std::make_shared<PitchWorker>();
    const uint64_t id = ++cache.posted;
    if (!cache.pending) cache.pending.emplace();
    // The frame's notes become the pending keys; the old keys' storage is
    // the next frame's working list.
    std::swap(cache.pending->notes, notes);
    cache.pending->track = track;
    cache.pending->portamento_ms = voice.portamento_ms;
    cache.pending->pitch_offset = offset;
    cache.pending->engine_version = version;
    // The pending keys are copied, not moved, because the next call compares its notes against
    // them.
    cache.worker->post(Request{id, *cache.pending, voice, notify});
}

std::optional<double> rendered_pitch_at(const PitchLine& cache, double seconds) {
    return rendered_pitch_at(cache.segments, seconds);
}
