/*
 * Passes stored settings on to the audio output, the render workers and the window zoom, bounding
 * only the gain.
 */
#include "shell/sound_settings.h"

#include <algorithm>
#include <cmath>

#include "audio/host.h"
#include "player/workers.h"
#include "ui/frame.h"

void apply_sound_settings(const Settings& settings) {
    audio::set_output_device_name(settings.output_device);
    audio::set_listening_gain(listening_gain_for(settings.master_db));
    // Handed on unchanged: the player bounds the workers where they start.
    RENDER_THREADS.store(settings.render_threads, std::memory_order_relaxed);
}

void set_interface_zoom(ui::Frame& frame, float zoom) {
    if (zoom != frame.zoom()) frame.set_zoom(zoom);
}

float listening_gain_for(double master_db) {
    // Tested first, because std::min would return the NaN unchanged.
    if (std::isnan(master_db)) return 1.0f;
    const double db = std::min(master_db, kMaxListeningDb);
    // 0 dB gives 1, +40 dB gives 100.
    return static_cast<float>(std::pow(10.0, db / 20.0));
}
