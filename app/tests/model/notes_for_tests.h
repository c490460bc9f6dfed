// Small builders of notes and projects that several model tests share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/project.h"

namespace model_test {

inline SylData syl(std::vector<std::string> onset, std::string vowel, std::vector<std::string> coda = {}) {
    return SylData{std::move(onset), std::move(vowel), std::move(coda), false};
}

// A note at MIDI 60 with the lyric "la" and the given syllables.
inline NoteData sung(double tick, double len, std::vector<SylData> syls, std::string lyric = "la") {
    NoteData n;
    n.tick = tick;
    n.len = len;
    n.pitch = 60;
    n.lyric = std::move(lyric);
    n.syls = std::move(syls);
    return n;
}

// The same note without syllables.
inline NoteData note_at(double tick, double len) { return sung(tick, len, {}); }

// The default project, its first track holding `notes`.
inline Project with_notes(std::vector<NoteData> notes) {
    Project p = Project::new_default();
    p.tracks[0].notes = std::move(notes);
    return p;
}

}  // namespace model_test
