// Voice preview and key audition: two short renders of a temporary one-track
// project that let the user hear a voice without playing the song.
#pragma once

#include <string>
#include <vector>

#include "model/project.h"

// The pitch the voice preview centres on: the upper middle of the track's
// note pitches, or the voice's centre rounded (halves away from zero).
double voice_preview_pitch(const TrackData& track);
// The voice centre of a key audition: the middle of the track's engine-note
// pitches (key and pitch shift included), the mean of the two middles for an
// even count, the voice's centre unrounded without notes.
double audition_centre(const Project& project, size_t track);
// The five notes of the voice preview around `pitch`.
std::vector<NoteData> voice_preview_notes(const TrackData& track, double pitch);
// The one note of a key audition.
NoteData audition_note(const TrackData& track, double pitch, const std::string& default_lyric);
// A copy of the default project whose only track is `track` with plain mix,
// no curves, default expression, no groups and `notes`.
Project preview_project(const TrackData& track, std::vector<NoteData> notes);
