#include "player/render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "engines/engines.h"
#include "model/automation.h"
#include "model/engine_notes.h"
#include "model/track_edits.h"
#include "synth/engine_ops.h"
#include "synth/engine_pitch.h"

namespace {

constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kSqrt2 = 1.4142135623730951;
// Audio before the first note of a phrase: breath and consonant lead-in.
constexpr double kPhraseLeadSeconds = 0.3;
// A phrase that ended this long before the start time is not sung.
constexpr double kPhraseTailSeconds = 1.0;
// Fades where a clip's span cuts into its file.
constexpr uint64_t kClipEdgeFadeFrames = 144;

struct KeptClip {
    const audio::DecodedAudio* audio = nullptr;
    double src_from = 0.0;
    double src_to = 0.0;
    double at = 0.0;
    double gain_left = 1.0;
    double gain_right = 1.0;
};

// A piece of a phrase, cut where the engine could not sing it whole.
struct PhrasePiece {
    std::vector<EngineNote> notes;
    uint64_t seed = 0;
    bool cut = false;  // a single note the engine sings only up to its cap
};

// Follows the engine's length of a plan while notes are added in start order:
// the latest note end on the time line that starts at `start` (the piece's
// audio), plus the voice's release and the gap the engine sings after it,
// with the planner's own sums on the rebased times.
struct PlanLength {
    double start = 0.0;
    double release_seconds = 0.0;
    double end = -std::numeric_limits<double>::infinity();

    void add(const EngineNote& n) { end = std::fmax(end, (n.start - start) + n.dur); }
    bool fits_with(const EngineNote& n) const { return fits_to(std::fmax(end, (n.start - start) + n.dur)); }
    bool fits() const { return fits_to(end); }
    // The seconds a plan lasts whose latest note end is `e`.
    double seconds_to(double e) const { return (e + release_seconds) + ENGINE_GAP; }
    bool fits_to(double e) const {
        return numeric::saturate_cast<uint64_t>(seconds_to(e) * ENGINE_RATE) <= MAX_PLAN_SAMPLES;
    }
};

// A phrase as the engine can sing it. A phrase whose plan fits the engine's
// cap stays whole with its own seed; a longer one is cut at note boundaries
// into pieces that each fit (each with its own lead-in before its first note,
// and a seed of its own), so nothing past the cap falls silent. A single note
// that does not fit even alone is sung up to the cap, its piece marked `cut`.
std::vector<PhrasePiece> plan_sized_pieces(std::vector<EngineNote> phrase, double release_seconds, uint64_t seed) {
    auto piece_start = [](const EngineNote& n) { return std::fmax(n.start - kPhraseLeadSeconds, 0.0); };
    PlanLength whole{piece_start(phrase.front()), release_seconds};
    for (const EngineNote& n : phrase) whole.add(n);
    std::vector<PhrasePiece> pieces;
    if (whole.fits()) {
        pieces.push_back(PhrasePiece{std::move(phrase), seed});
        return pieces;
    }
    PhrasePiece current;
    PlanLength length;
    for (EngineNote& n : phrase) {
        if (!current.notes.empty() && !length.fits_with(n)) {
            current.cut = !length.fits();
            pieces.push_back(std::move(current));
            current = PhrasePiece{};
        }
        if (current.notes.empty()) length = PlanLength{piece_start(n), release_seconds};
        length.add(n);
        current.notes.push_back(std::move(n));
    }
    current.cut = !length.fits();
    pieces.push_back(std::move(current));
    // The first piece keeps the phrase's seed; the others get seeds that no
    // whole phrase has (phrase seeds stay below 2^32).
    for (size_t q = 0; q < pieces.size(); ++q) pieces[q].seed = seed + (static_cast<uint64_t>(q) << 32);
    return pieces;
}

bool takes_part(const Project& project, size_t i, const TrackSelection& selection, bool any_solo) {
    const TrackData& t = project.tracks[i];
    if (selection.track_mask) return i < selection.track_mask->size() && (*selection.track_mask)[i];
    return !t.mute && (!any_solo || t.solo);
}

void mix_clip(SampleVector& samples, uint64_t total_frames, double from, const KeptClip& clip) {
    const std::vector<float>& src = clip.audio->samples;
    const uint64_t file_frames = src.size() / 2;
    const uint64_t from_frame = frames_of(std::round(from * kRenderRate));
    const uint64_t src_start = frames_of(std::round(clip.src_from * kRenderRate));
    const uint64_t src_end = std::min(frames_of(std::round(clip.src_to * kRenderRate)), file_frames);
    const uint64_t length = src_end > src_start ? src_end - src_start : 0;
    const uint64_t dest = frames_of(std::round(clip.at * kRenderRate));
    const uint64_t k0 = from_frame > dest ? from_frame - dest : 0;
    if (k0 >= length) return;
    const uint64_t dest0 = dest > from_frame ? dest - from_frame : 0;
    const bool fade_in = src_start > 0;
    const bool fade_out = src_end < file_frames;
    const float gl = static_cast<float>(clip.gain_left);
    const float gr = static_cast<float>(clip.gain_right);
    for (uint64_t k = k0; k < length; ++k) {
        const uint64_t f = dest0 + (k - k0);
        if (f >= total_frames) break;
        const uint64_t s = src_start + k;
        double in = 1.0, out = 1.0;
        if (fade_in && k < kClipEdgeFadeFrames) in = (static_cast<double>(k) + 0.5) / kClipEdgeFadeFrames;
        const uint64_t left_to_end = length - 1 - k;
        if (fade_out && left_to_end < kClipEdgeFadeFrames)
            out = (static_cast<double>(left_to_end) + 0.5) / kClipEdgeFadeFrames;
        const float factor = static_cast<float>(in * out);
        samples[2 * f] += (gl * src[2 * s]) * factor;
        samples[2 * f + 1] += (gr * src[2 * s + 1]) * factor;
    }
}

}  // namespace

std::pair<double, double> track_gains(double volume_db, double pan, bool apply_gain) {
    if (!apply_gain) return {1.0, 1.0};
    const double g = std::pow(10.0, volume_db / 20.0);
    if (pan == 0.0) return {g, g};
    const double p = numeric::clamp_ignoring_nan(pan, -1.0, 1.0);
    const double a = (p + 1.0) * kQuarterPi;
    return {g * std::cos(a) * kSqrt2, g * std::sin(a) * kSqrt2};
}

double median_pitch(std::vector<double> pitches) {
    if (pitches.empty()) return 0.0;
    std::stable_sort(pitches.begin(), pitches.end(), numeric::total_order_less);
    const size_t n = pitches.size();
    if (n % 2 == 1) return pitches[n / 2];
    return (pitches[n / 2 - 1] + pitches[n / 2]) * 0.5;
}

double planned_seconds(const PhraseJob& job, const VoiceProfile& voice) {
    if (job.notes.empty()) return 0.0;
    PlanLength length{job.start, voice.clamped().release_ms / 1000.0};
    for (const EngineNote& n : job.notes) length.add(n);
    const double seconds = length.seconds_to(length.end);
    const double cap = static_cast<double>(MAX_PLAN_SAMPLES) / ENGINE_RATE;
    return seconds > 0.0 ? std::fmin(seconds, cap) : 0.0;
}

uint64_t frames_of(double x) {
    if (!(x > 0)) return 0;
    return numeric::saturate_cast<uint64_t>(x);
}

int64_t frame_position(double x) { return numeric::saturate_cast<int64_t>(std::round(x)); }

Result<PreparedRender> prepare_render(const Project& project, double from, const DecodedAudioMap& clips,
                                      const TrackSelection& selection, bool looping, double loop_end) {
    // 1.
    const TempoMap tempo = project_tempo_map(project);
    double latest = from;
    const bool any_solo =
        std::any_of(project.tracks.begin(), project.tracks.end(), [](const TrackData& t) { return t.solo; });
    const std::vector<uint32_t> versions = engines::available_engine_versions();

    PreparedRender out;
    std::vector<KeptClip> kept;
    // 2.
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        if (!takes_part(project, i, selection, any_solo)) continue;
        const TrackData& track = project.tracks[i];
        // 3.
        const auto [gain_left, gain_right] = track_gains(track.volume_db, track.pan, selection.apply_gain);
        if (!track.audio) {
            // 4. A vocal track.
            std::vector<EngineNote> notes = build_track_engine_notes(project, i);
            if (notes.empty()) continue;
            VoiceProfile voice = track.synthesis_voice();
            std::vector<double> pitches;
            pitches.reserve(notes.size());
            for (const EngineNote& n : notes) pitches.push_back(n.pitch);
            voice.center_midi = median_pitch(std::move(pitches));
            const uint64_t r = out.tracks.size();
            const double release_seconds = voice.clamped().release_ms / 1000.0;
            std::vector<std::vector<EngineNote>> phrases = split_phrases(notes);
            for (size_t p = 0; p < phrases.size(); ++p) {
                const uint64_t seed = (static_cast<uint64_t>(i) + 1) * 1000 + p;
                for (PhrasePiece& piece : plan_sized_pieces(std::move(phrases[p]), release_seconds, seed)) {
                    double end = 0.0;
                    for (const EngineNote& n : piece.notes) end = std::fmax(end, n.start + n.dur);
                    if (from >= end + kPhraseTailSeconds) continue;
                    out.note_cut_at_plan_cap = out.note_cut_at_plan_cap || piece.cut;
                    PhraseJob job;
                    job.start = std::fmax(piece.notes.front().start - kPhraseLeadSeconds, 0.0);
                    job.notes = std::move(piece.notes);
                    job.track = r;
                    job.seed = piece.seed;
                    out.phrases.push_back(std::move(job));
                    latest = std::fmax(latest, end + kPhraseTailSeconds);
                }
            }
            TrackRender tr;
            tr.voice = std::move(voice);
            tr.automation = build_track_automation(project, i);
            tr.gain_left = gain_left;
            tr.gain_right = gain_right;
            tr.engine_version = engines::serving_engine_version(versions, track.engine_version);
            tr.engine = track.engine;
            out.tracks.push_back(std::move(tr));
            continue;
        }
        // 5. An audio track.
        auto found = clips.find(i);
        if (found == clips.end() || !found->second) continue;
        const audio::DecodedAudio& audio = *found->second;
        const double d = static_cast<double>(audio.samples.size() / 2) / kRenderRate;
        const auto [src_from, src_to] = audio_clip_source_range(track.span, d);
        const double at = std::isfinite(track.span.at) ? tempo.ticks_to_seconds(std::fmax(track.span.at, 0.0)) : 0.0;
        const double clip_end = (src_to + at) - src_from;
        if (!(clip_end > from)) continue;
        latest = std::fmax(latest, clip_end);
        kept.push_back(KeptClip{&audio, src_from, src_to, at, gain_left, gain_right});
    }

    // 6.
    if (looping) {
        std::erase_if(out.phrases, [&](const PhraseJob& j) { return !(j.start < loop_end); });
    }
    // 7.
    if (out.phrases.empty() && kept.empty())
        return fail(looping ? "Nothing to play in the loop" : "Nothing to play from here");
    // 8.
    std::stable_sort(out.phrases.begin(), out.phrases.end(), [](const PhraseJob& a, const PhraseJob& b) {
        return numeric::total_order_less(a.start, b.start);
    });
    // 9. The length is checked before anything is allocated.
    uint64_t total = 0;
    if (looping) {
        const double span = (loop_end - from) * kRenderRate;
        if (span > static_cast<double>(kMaxRenderFrames)) return fail(kRenderTooLongText);
        const uint64_t n = frames_of(span);
        total = n < 3 ? 2 : n;
    } else {
        const double span = (latest - from) * kRenderRate;
        if (!(span <= static_cast<double>(kMaxRenderFrames - kRenderRateFrames)) && !std::isnan(span))
            return fail(kRenderTooLongText);
        total = frames_of(span) + kRenderRateFrames;
    }
    // 10., 12.
    auto buffer = std::make_shared<RenderBuffer>();
    buffer->samples.resize(2 * total);  // zeros (fresh memory)
    buffer->total_frames = total;
    buffer->looping = looping;
    // 11. Nobody else holds the buffer yet, so the clips go in without the lock.
    for (const KeptClip& clip : kept) mix_clip(buffer->samples, total, from, clip);
    buffer->ready_frames.store(out.phrases.empty() ? total : 0);
    out.buffer = std::move(buffer);
    return out;
}
