// The playback questions the frame asks, and the transport actions. Starting
// and stopping playback, the loop switch and the restart after edits come
// with the transport work; until then the buttons change nothing and only the
// restart's first rule holds: with no playback, a moved cursor is forgotten.
#include "shell/transport.h"

#include "player/playback.h"
#include "shell/app.h"

double playback_position(const Playback& playback) {
    return playback.from + static_cast<double>(playback.buffer->played_frames.load()) / kRenderRate;
}

bool playback_waits_for_render(const Playback& playback) {
    const RenderBuffer& b = *playback.buffer;
    const uint64_t ready = b.ready_frames.load();
    return ready < b.total_frames && b.played_frames.load() + 2 >= ready;
}

bool playback_goes_on(const Playback& playback) {
    const RenderBuffer& b = *playback.buffer;
    return b.looping || b.played_frames.load() + 1 < b.total_frames;
}

std::optional<double> App::current_playhead() const {
    if (!playback) return std::nullopt;
    if (cursor_moved && played_project) return cursor_time;
    return playback_position(*playback);
}

void App::toggle_play() {}
void App::toggle_loop() {}

void App::restart_playback_after_edits() {
    if (!playback || !played_project) cursor_moved = false;
}
