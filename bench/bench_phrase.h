// The phrase the engine benchmarks sing: eight English words, 0.45 s apart,
// about 4 s with release and the tail, vibrato on, and two automation lanes.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "phonetics/phonemes.h"
#include "synth/engine.h"

namespace bench_phrase {

// Names are separated by single spaces with none at either end, so {"S", "T"} gives "S T"; an
// empty list gives an empty string.
inline std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

inline std::vector<EngineNote> english_phrase() {
    const char* words[] = {"shine", "bright", "little", "star", "how", "I", "wonder", "what"};
    const double pitches[] = {60, 62, 64, 65, 67, 65, 64, 62};
    std::vector<EngineNote> notes;
    double t = 0.3;
    for (int k = 0; k < 8; ++k) {
        EngineNote n;
        n.pitch = pitches[k];
        n.start = t;
        // Shorter than the 0.45 step below, which leaves a 0.03 s gap before the next note.
        n.dur = 0.42;
        n.velocity = 1.0;
        n.vibrato = true;
        n.lyric = words[k];
        // Kept only when the word yields no Syllable item.
        n.vowel = "AH";
        for (const SylItem& item : english_word_syllables(words[k])) {
            if (const Syllable* s = std::get_if<Syllable>(&item)) {
                n.vowel = s->vowel;
                if (!s->onset.empty()) n.consonant = join(s->onset);
                if (!s->coda.empty()) n.coda = join(s->coda);
                // Only the first syllable is used, so a word stays one note however many it has.
                break;
            }
        }
        notes.push_back(n);
        // The eighth note starts at 0.3 + 7 * 0.45 = 3.45 and ends at 3.87.
        t += 0.45;
    }
    return notes;
}

inline AutoCurves two_lanes() {
    AutoCurves a;
    // Points pair up by index, and both lanes end at 4.0, just past the last note's end.
    a.lane(AutoLane::Loudness) = Curve{{0.0, 1.5, 3.0, 4.0}, {0.0, -3.0, 2.0, 0.0}};
    a.lane(AutoLane::Breathiness) = Curve{{0.0, 2.0, 4.0}, {0.0, 0.2, 0.05}};
    return a;
}

}  // namespace bench_phrase
