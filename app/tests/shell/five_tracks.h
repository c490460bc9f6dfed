// The five-track project of the window pictures: three vocal tracks with
// notes (the second with its own colour and muted, the third soloed), an
// audio clip of half-second 440 Hz bursts decoded into the cache, and an
// audio track whose file is missing.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/decoded_audio.h"
#include "shell/app.h"

namespace shell_test {

inline void five_tracks(App& app) {
    TrackData vocal = app.project.tracks[0];
    app.project.tracks.clear();
    for (int t = 0; t < 3; ++t) {
        TrackData track = vocal;
        track.name = "Vocal " + std::to_string(t + 1);
        for (int i = 0; i < 24; ++i)
            track.notes.push_back(NoteData::from_lyric("la", i * 480.0 + t * 240.0, 400.0, 60.0 + (i * (t + 3)) % 9));
        app.project.tracks.push_back(std::move(track));
    }
    app.project.tracks[1].color = 4;
    app.project.tracks[1].mute = true;
    app.project.tracks[2].solo = true;
    TrackData tone = vocal;
    tone.notes.clear();
    tone.name = "Tone";
    tone.audio = "/fixtures/tone_burst.wav";
    tone.span.at = 1920;
    std::vector<float> samples(48000 * 4 * 2, 0.0f);
    for (size_t f = 0; f < 48000 * 4; ++f) {
        const double env = (f / 24000) % 2 == 0 ? 0.8 : 0.1;  // half-second bursts
        const float v = static_cast<float>(env * std::sin(2.0 * M_PI * 440.0 * f / 48000.0));
        samples[2 * f] = samples[2 * f + 1] = v;
    }
    app.audio_cache[resolve_audio_path(*tone.audio, std::nullopt).string()] =
        std::make_shared<audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(samples)));
    app.project.tracks.push_back(tone);
    TrackData missing = tone;
    missing.name = "Missing";
    missing.audio = "/fixtures/not_here.wav";
    app.project.tracks.push_back(missing);
}

}  // namespace shell_test
