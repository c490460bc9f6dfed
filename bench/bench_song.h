// The song the player benchmarks render: 3 minutes, 4 vocal tracks at 120 bpm,
// the notes of the import benchmarks' generated song (240 ticks, lyrics mixing
// English words and kana, a pitch curve into every note, vibrato on every
// fourth) grouped in phrases of 8 notes with a half-second breath between, the
// four tracks a chord apart and spread across the stereo field.
#pragma once

#include <string>

#include "model/project.h"

namespace bench_song {

inline constexpr double kSeconds = 180.0;
inline constexpr int kTracks = 4;

inline Project song() {
    static const char* const lyrics[] = {"hello", "\u3042", "love", "\u304B", "sky", "\u3055", "dream", "\u306A"};
    static const int offsets[kTracks] = {0, -5, -8, -12};
    static const double pans[kTracks] = {0.0, -0.6, 0.6, 0.2};
    Project p = Project::new_default();
    p.tracks.clear();
    const int cycle_ticks = 8 * 240 + 480;  // 2.5 s at 120 bpm
    const int cycles = static_cast<int>(kSeconds / 2.5);
    for (int t = 0; t < kTracks; ++t) {
        TrackData track = TrackData::new_default("Voice " + std::to_string(t + 1));
        track.pan = pans[t];
        track.volume_db = -3.0 * t;
        int i = 0;
        for (int c = 0; c < cycles; ++c) {
            for (int k = 0; k < 8; ++k, ++i) {
                NoteData n = NoteData::from_lyric(lyrics[i % 8], c * cycle_ticks + k * 240.0, 240.0,
                                                  60 + (i * 5) % 12 + offsets[t]);
                n.pitch_curve = Curve{{0.0, 0.05, 0.1}, {-30.0, -10.0, 0.0}};
                n.vibrato = i % 4 == 0;
                track.notes.push_back(std::move(n));
            }
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

}  // namespace bench_song
