// Playback and preview start.
//
// Playback never waits for a finished render: `start_playback` prepares the
// render, opens the sound output at once and starts one detached render
// thread, and the output callback follows the workers through the shared
// `RenderBuffer`, playing silence (and holding its place) wherever the buffer
// is not ready yet. `start_preview` does the same for the short temporary
// project of a voice or key preview, sung around a chosen pitch.
//
// The holder (the shell) follows a `Playback` through its buffer: the play
// cursor is played_frames / 48000 + from seconds, and a playback without loop
// is over when played_frames + 1 >= total_frames. To stop it, set `stop` in
// the buffer and drop the `Playback`: dropping closes the stream, the stop flag
// ends the render thread after the phrases it has in hand.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/host.h"
#include "base/result.h"
#include "player/output.h"
#include "player/render.h"

struct Playback {
    std::unique_ptr<audio::AudioStream> stream;  // playing; its callback holds a second buffer handle
    std::shared_ptr<RenderBuffer> buffer;
    double from = 0.0;  // song time of buffer frame 0, seconds
    // A text for the status line about what is played (kNoteCutText), if any.
    std::optional<std::string> notice;
    // What the stream reported while it ran; the holder stops a playback
    // whose device went away and shows output_error_text of it.
    std::shared_ptr<OutputFault> output_fault;
};

// Plays `project` from `from` seconds, the sound starting at `start` seconds
// ((start - from) x 48000 frames into the render). With `looping`, the render
// covers from .. loop_end and wraps. Errors: those of `prepare_render` and of
// `open_output_stream`, and "Could not start the render ({})" when the render
// thread cannot be started; nothing is left running after an error.
Result<Playback> start_playback(audio::AudioHost& host, const Project& project, double from, bool looping,
                                double loop_end, double start, const DecodedAudioMap& clips);

// Sings the temporary preview project from time 0 without clips, every track's
// voice centred on `pitch` (a MIDI note number).
Result<Playback> start_preview(audio::AudioHost& host, const Project& project, double pitch);
