// Render preparation and the play buffer.
//
// Everything that sounds (playback, the voice and key preview, every exported
// file) is prepared by `prepare_render`: one `TrackRender` per vocal track with
// notes, one `PhraseJob` per phrase still audible from the start time, and the
// shared `RenderBuffer`, allocated once at its final length with the audio
// clips already mixed in. Nothing is sung here: the render workers (workers.h)
// sing the phrases and raise `ready_frames`; the output callback (output.h)
// plays frames below it and waits in silence beyond.
//
// Units: 48000 frames per second, two channels, 32-bit float samples; engine
// notes and phrase times in seconds; song positions in ticks (480 a quarter).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/decoded_audio.h"
#include "base/result.h"
#include "model/project.h"
#include "player/render_buffer.h"
#include "synth/engine.h"
#include "voice/voice.h"

// One vocal track ready for the engine.
struct TrackRender {
    VoiceProfile voice;                    // synthesis voice, `center_midi` = median note pitch
    std::optional<AutoCurves> automation;  // song seconds
    double gain_left = 1.0;
    double gain_right = 1.0;
    uint32_t engine_version = 20;  // the serving version
    EngineKind engine = EngineKind::Tube;
};

// One phrase to sing; taken by exactly one worker. A phrase longer than the
// engine sings in one piece (MAX_PLAN_SAMPLES, 2 minutes) comes as several
// jobs, cut at note boundaries.
struct PhraseJob {
    std::vector<EngineNote> notes;  // song seconds, start order
    double start = 0.0;             // first note's start - 0.3, not below 0
    uint64_t track = 0;             // index into PreparedRender::tracks
    uint64_t seed = 0;              // (project track index + 1) * 1000 + phrase index (+ piece << 32)
};

// Which tracks sound and whether volume and pan apply.
struct TrackSelection {
    std::optional<std::vector<bool>> track_mask;  // absent: mute and solo decide
    bool apply_gain = true;
};

// Project track index -> decoded clip of that audio track.
using DecodedAudioMap = audio::DecodedAudioMap;

struct PreparedRender {
    std::vector<TrackRender> tracks;
    std::shared_ptr<RenderBuffer> buffer;
    std::vector<PhraseJob> phrases;  // sorted by start
    // A note longer than the engine sings in one piece is sung only up to
    // that length; the caller shows kNoteCutText.
    bool note_cut_at_plan_cap = false;
};

// The status text when a note is longer than the engine can sing.
inline constexpr const char* kNoteCutText = "A note over 2 minutes long is sung only up to 2 minutes";

// The left and right gains of a track: 10^(volume_db / 20), panned with a
// constant-power law that is unity at the centre; (1, 1) without `apply_gain`.
std::pair<double, double> track_gains(double volume_db, double pan, bool apply_gain);

// The median of the pitches (mean of the middle two for an even count); 0 for none.
double median_pitch(std::vector<double> pitches);

// The seconds of audio the engine plans for a job (its latest note end after
// the job's start, the voice's release and the gap after it), at most the
// engine's cap of one plan; 0 for a job without notes.
double planned_seconds(const PhraseJob& job, const VoiceProfile& voice);

// x truncated toward zero into a frame count; negative or NaN gives 0.
uint64_t frames_of(double x);
// x rounded half away from zero into a frame position, saturating.
int64_t frame_position(double x);

// Prepares a render from `from` seconds (song time of buffer frame 0).
// Errors: "Nothing to play from here", "Nothing to play in the loop", and
// kRenderTooLongText when the render would pass kMaxRenderFrames.
Result<PreparedRender> prepare_render(const Project& project, double from, const DecodedAudioMap& clips,
                                      const TrackSelection& selection, bool looping, double loop_end);
