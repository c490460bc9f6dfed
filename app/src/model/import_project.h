// Imported songs as projects: the tracks and notes of a song read from another
// editor become project tracks and notes, with a built-in voice chosen from the
// track's name and volumes taken relative to the loudest track.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "import/sequence.h"
#include "model/project.h"

// "main", "down", "harm", "high", "evil harm" pick their presets; any other name
// "Bright female" at an even position, "Soft female" at an odd one.
std::string_view voice_preset_for_part_name(std::string_view name, size_t position);
// One imported track as a project track (language Auto, settled after loading).
TrackData import_tracks_to_track_data(const ImportedTrack& track, size_t position, double loudest_gain_db,
                                      const TempoMap& tempo, double scale);
// One imported engine note as a note with exactly one syllable.
NoteData import_notes_to_note_data(const EngineNote& note, const TempoMap& tempo, double scale);
std::vector<TrackData> collect_imported_tracks(const std::vector<ImportedTrack>& tracks, double loudest_gain_db,
                                               const TempoMap& tempo, double scale);
std::vector<NoteData> collect_imported_notes(const std::vector<EngineNote>& notes, const TempoMap& tempo, double scale);

// A new project made from an imported song: tempo points scaled to 480 ticks
// per quarter, converted tracks with settled languages.
Project imported_song_to_project(const ImportedSong& song);
// Reads a song of another editor and makes it a project; the import's message
// on failure, whose list of supported types starts with `other_types`.
Result<Project> import_song_as_project(const std::filesystem::path& path,
                                       std::span<const std::string_view> other_types = {});
