/*
 * Starting a playback or a preview runs in a fixed order: the render is prepared, the stream is
 * opened on its still unsung buffer, and only then does a detached thread take over the phrases.
 * Both entry points share that last part and differ in the thread function and start frame.
 * Stream, render thread and returned `Playback` meet only in the shared buffer, whose `stop` flag
 * ends the work.
 */
#include "player/playback.h"

#include <fmt/format.h>

#include <thread>

#include "player/output.h"
#include "player/workers.h"

namespace {

Result<Playback> start(audio::AudioHost& host, PreparedRender prepared, double from, double start_frame, bool preview) {
    auto fault = std::make_shared<OutputFault>();
    // Opened before the thread exists, so a device failure returns with no worker to stop.
    Result<std::unique_ptr<audio::AudioStream>> stream = open_output_stream(host, prepared.buffer, start_frame, fault);
    if (!stream) return fail(stream.error());
    // Copies the buffer handle, because the one in `prepared` is moved into the thread below.
    Playback playback{std::move(*stream), prepared.buffer, from, std::nullopt, std::move(fault)};
    if (prepared.note_cut_at_plan_cap) playback.notice = kNoteCutText;
    try {
        if (preview)
            std::thread(preview_render_thread, std::move(prepared.buffer), std::move(prepared.tracks),
                        std::move(prepared.phrases))
                .detach();
        else
            std::thread(playback_render_thread, std::move(prepared.buffer), std::move(prepared.tracks),
                        std::move(prepared.phrases), from)
                .detach();
    } catch (const std::exception& e) {
        // Without its render thread the playback would wait in silence forever.
        playback.buffer->stop = true;
        return fail(fmt::format("Could not start the render ({})", e.what()));
    }
    return playback;
}

}  // namespace

Result<Playback> start_playback(audio::AudioHost& host, const Project& project, double from, bool looping,
                                double loop_end, double start_time, const DecodedAudioMap& clips) {
    Result<PreparedRender> prepared = prepare_render(project, from, clips, TrackSelection{}, looping, loop_end);
    if (!prepared) return fail(prepared.error());
    // Song seconds become buffer frames: from 12.0 and start_time 12.5 give frame 24000.
    return start(host, std::move(*prepared), from, (start_time - from) * kRenderRate, false);
}

Result<Playback> start_preview(audio::AudioHost& host, const Project& project, double pitch) {
    Result<PreparedRender> prepared = prepare_render(project, 0.0, DecodedAudioMap{}, TrackSelection{}, false, 0.0);
    if (!prepared) return fail(prepared.error());
    // Replaces the median pitch set by `prepare_render`; it must happen before `start` moves the
    // tracks away.
    for (TrackRender& tr : prepared->tracks) tr.voice.center_midi = pitch;
    return start(host, std::move(*prepared), 0.0, 0.0, true);
}
