// The playback questions the frame asks, and the transport actions: Play and
// Stop, the loop switch, starting from a song time and stopping, the end of a
// finished playback or preview and the restart after edits. Positions are
// stored in ticks and played in seconds; every conversion goes through the
// project's tempo map at 480 ticks per quarter note.
#include "shell/transport.h"

#include <imgui.h>

#include "audio/host.h"
#include "player/playback.h"
#include "shell/app.h"

namespace {

// How long the song must stay unchanged after an edit before playback restarts. Each newly seen
// edit starts the wait again, so edits seen at 0 ms and 200 ms cause one restart, in the first
// frame at or after 450 ms.
constexpr auto kRestartDelay = std::chrono::milliseconds(250);

// Raises the stop flag first, because after the reset the buffer can no longer be reached through
// this slot. An empty slot is left as it is.
void stop_and_drop(std::optional<Playback>& playback) {
    if (playback && playback->buffer) playback->buffer->stop.store(true);
    playback.reset();
}

bool tempos_equal(const std::vector<TempoPoint>& a, const std::vector<TempoPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].tick == b[i].tick) || !(a[i].bpm == b[i].bpm)) return false;
    }
    return true;
}

}  // namespace

// The track comparison is the expensive part and stands last, so it runs only when every smaller
// field already matches. That matters because restart_playback_after_edits asks this while a
// playback runs.
bool same_song(const Project& a, const Project& b) {
    return a.loop_range == b.loop_range && a.format == b.format && a.version == b.version &&
           tempos_equal(a.tempos, b.tempos) && a.key_shift == b.key_shift && a.pitch_shift == b.pitch_shift &&
           tracks_equal(a.tracks, b.tracks);
}

namespace {

bool pointer_held() {
    // GetIO needs a current ImGui context; without one no button counts as held.
    if (!ImGui::GetCurrentContext()) return false;
    for (bool down : ImGui::GetIO().MouseDown) {
        if (down) return true;
    }
    return false;
}

}  // namespace

double loop_play_start(double loop_start, double loop_end, double t) {
    // The end is exclusive: with a loop from 2.0 to 6.0, t = 3.0 stays 3.0, while 6.0 and 1.0 both
    // give 2.0.
    return (loop_start <= t && t < loop_end) ? t : loop_start;
}

double playback_position(const Playback& playback) {
    // The cast keeps the fraction of a second: a start at 10.0 with 24000 frames played gives
    // 10.5. The buffer must be present, as it is read without a check.
    return playback.from + static_cast<double>(playback.buffer->played_frames.load()) / kRenderRate;
}

bool playback_waits_for_render(const Playback& playback) {
    const RenderBuffer& b = *playback.buffer;
    const uint64_t ready = b.ready_frames.load();
    // The 2 is added to the played count rather than taken from the ready count, which is unsigned
    // and would wrap at 0 or 1. With 4800 of 48000 frames ready, waiting begins at 4798 played;
    // once all frames are ready it never waits.
    return ready < b.total_frames && b.played_frames.load() + 2 >= ready;
}

bool playback_goes_on(const Playback& playback) {
    const RenderBuffer& b = *playback.buffer;
    // With 48000 frames in total, the playback is over from 47999 played on. A total of 0 or 1 is
    // over at once, unless it loops.
    return b.looping || b.played_frames.load() + 1 < b.total_frames;
}

audio::AudioHost& App::audio_host() { return services.audio_host ? services.audio_host() : audio::sdl_audio_host(); }

std::optional<double> App::current_playhead() const {
    if (!playback) return std::nullopt;
    if (cursor_moved && played_project) return cursor_time;
    return playback_position(*playback);
}

// Starts the project from t, in song seconds, and makes it the main playback. On failure nothing
// is left playing, the error goes to the status line and the result is false.
bool App::play_from(double t) {
    const TempoMap tempo = project_tempo_map(project);
    const DecodedAudioMap clips = collect_track_audio();
    Result<Playback> started = std::unexpected(std::string());
    // The range is kept in ticks: at 120 bpm a loop end at tick 960 is two quarter notes, so e is
    // 1.0 s.
    if (project.loop_range && looping) {
        const double s = tempo.ticks_to_seconds(project.loop_range->first);
        const double e = tempo.ticks_to_seconds(project.loop_range->second);
        started = start_playback(audio_host(), project, s, true, e, loop_play_start(s, e, t), clips);
    } else {
        started = start_playback(audio_host(), project, t, false, 0.0, t, clips);
    }
    if (!started) {
        stop_playback();
        status_text = started.error();
        return false;
    }
    // The new playback is running before the old one is stopped.
    std::optional<Playback> old = std::move(playback);
    playback = std::move(*started);
    stop_and_drop(old);
    // This copy is what later edits are compared with. The new playback already contains every
    // edit so far, so a pending restart is dropped.
    played_project = project;
    restart_timer.reset();
    if (playback->notice) status_text = *playback->notice;
    return true;
}

void App::stop_playback() {
    stop_and_drop(playback);
    played_project.reset();
    restart_timer.reset();
}

void App::toggle_play() {
    // A running preview takes the key first: this call stops only the preview, and the main
    // playback is reached by the next one.
    if (preview_playing && preview_playback) {
        stop_and_drop(preview_playback);
        preview_playing = false;
        status_text = "Stopped";
        return;
    }
    if (!playback) {
        roll_edit.roll_view.follow_armed = true;
        // play_from has already shown a notice if there is one, so "Playing" must not overwrite
        // it. The order of the test matters too: playback is certain to hold a value only after
        // play_from returned true.
        if (play_from(cursor_time) && !playback->notice) status_text = "Playing";
        return;
    }
    stop_playback();
    status_text = "Stopped";
}

void App::toggle_loop() {
    if (!project.loop_range) {
        looping = false;
        status_text = "Mark a loop first: Shift+drag on the ruler above the piano roll";
        return;
    }
    looping = !looping;
    status_text = looping ? "Loop on" : "Loop off";
    // A running playback keeps the mode it was started with, so it is started anew from where it
    // is. If that place lies outside the loop, play_from moves it to the loop start.
    if (playback && played_project) play_from(playback_position(*playback));
}

bool App::end_finished_playback() {
    bool goes_on = false;
    // A stream that reported an error (its device went away) plays no more:
    // the playback ends and the status line shows why.
    for (std::optional<Playback>* slot : {&preview_playback, &playback}) {
        if (!*slot || !(*slot)->output_fault) continue;
        // The text is held in a local, so it outlives the playback that is dropped before it is
        // shown.
        std::optional<std::string> error = (*slot)->output_fault->error();
        if (!error) continue;
        if (slot == &playback)
            stop_playback();
        else
            stop_and_drop(preview_playback);
        status_text = output_error_text(*error);
    }
    if (preview_playback) {
        if (preview_playback->buffer && playback_goes_on(*preview_playback)) {
            goes_on = true;
        } else {
            stop_and_drop(preview_playback);
        }
    }
    if (playback) {
        if (playback->buffer && playback_goes_on(*playback)) {
            goes_on = true;
        } else {
            stop_playback();
            status_text = "Finished";
            goes_on = goes_on || playback.has_value();
        }
    }
    return goes_on;
}

void App::restart_playback_after_edits() {
    if (!playback || !played_project) {
        // With nothing playing there is nothing to restart; a flag left set would make a later
        // playback restart for an old move.
        cursor_moved = false;
        return;
    }
    if (cursor_moved) {
        // The flag stays set while a button is down, so a drag causes one restart after release.
        // Edits wait as well, since that restart plays the project as it then is.
        if (pointer_held()) return;
        cursor_moved = false;
        roll_edit.roll_view.follow_armed = true;
        play_from(cursor_time);
        return;
    }
    if (!same_song(project, *played_project)) {
        // Moving the copy forward lets the next frame detect only newer edits. Otherwise the same
        // edit would reset the timer in every frame and the delay would never run out.
        played_project = project;
        restart_timer = std::chrono::steady_clock::now();
        return;
    }
    // play_from clears the timer whether it succeeds or fails, so one pause in editing gives one
    // restart.
    if (restart_timer && std::chrono::steady_clock::now() - *restart_timer >= kRestartDelay)
        play_from(playback_position(*playback));
}
