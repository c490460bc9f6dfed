/*
 * Turns a song read by `import_song` into a project, rescaling times to the project's tick
 * resolution and giving each track a preset voice and a relative volume. Data flows from song to
 * tracks to notes, with one `scale` factor and the song's own tempo map handed all the way down.
 * The loudest gain must be known before any track is converted, and languages are settled only
 * once the notes exist.
 */
#include "model/import_project.h"

#include <cmath>
#include <limits>

#include "import/import.h"
#include "model/list_ops.h"

namespace {

// Volumes relative to the loudest track are kept within this range.
constexpr double kMinImportedVolumeDb = -40.0;
constexpr double kMaxImportedVolumeDb = 6.0;

}  // namespace

std::string_view voice_preset_for_part_name(std::string_view name, size_t position) {
    if (name == "main") return "Bright female";
    if (name == "down") return "Warm male";
    if (name == "harm") return "Soft female";
    if (name == "high") return "Child";
    if (name == "evil harm") return "Husky";
    return position % 2 == 0 ? "Bright female" : "Soft female";
}

NoteData import_notes_to_note_data(const EngineNote& note, const TempoMap& tempo, double scale) {
    NoteData out;
    // Engine notes are timed in seconds: the tempo map gives the song's own ticks, and `scale`
    // turns those into project ticks. For a song with 960 ticks per quarter the scale is 0.5, so
    // its tick 1920 becomes 960.
    out.tick = tempo.seconds_to_ticks(note.start) * scale;
    // The end is converted as a position and the start subtracted, because converting `dur` alone
    // would miss a tempo change inside the note.
    const double len = tempo.seconds_to_ticks(note.start + note.dur) * scale - out.tick;
    // A length under one tick becomes 1, and so does NaN, for which the comparison is false.
    out.len = len >= 1.0 ? len : 1.0;
    out.pitch = note.pitch;
    out.vibrato = note.vibrato;
    out.velocity = note.velocity;
    out.lyric = note.lyric.value_or("");
    SylData syl;
    syl.onset = split_consonant_names(note.consonant);
    syl.vowel = note.vowel;
    syl.coda = split_consonant_names(note.coda);
    syl.devoiced = note.devoiced;
    out.syls = {std::move(syl)};
    out.pitch_curve = note.pitch_curve;
    out.pitch_delta = note.pitch_delta;
    return out;
}

std::vector<NoteData> collect_imported_notes(const std::vector<EngineNote>& notes, const TempoMap& tempo,
                                             double scale) {
    std::vector<NoteData> out;
    out.reserve(notes.size());
    for (const EngineNote& note : notes) out.push_back(import_notes_to_note_data(note, tempo, scale));
    return out;
}

TrackData import_tracks_to_track_data(const ImportedTrack& track, size_t position, double loudest_gain_db,
                                      const TempoMap& tempo, double scale) {
    TrackData out;
    out.name = track.name;
    const std::string_view preset = voice_preset_for_part_name(track.name, position);
    out.voice = preset_profile(preset).value_or(VoiceProfile{});
    out.sliders = preset_sliders(preset);
    out.notes = collect_imported_notes(track.notes, tempo, scale);
    // A track 10 dB below the loudest gets -10, one 55 dB below is held at -40. A NaN gain also
    // ends at -40, since `fmax` returns its other operand.
    out.volume_db = std::fmin(std::fmax(track.gain_db - loudest_gain_db, kMinImportedVolumeDb), kMaxImportedVolumeDb);
    out.pan = 0.0;
    out.mute = track.mute;
    out.solo = track.solo;
    out.engine = EngineKind::Tube;
    out.language = Language::Auto;
    out.engine_version = available_engine_versions().front();
    return out;
}

std::vector<TrackData> collect_imported_tracks(const std::vector<ImportedTrack>& tracks, double loudest_gain_db,
                                               const TempoMap& tempo, double scale) {
    std::vector<TrackData> out;
    out.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        out.push_back(import_tracks_to_track_data(tracks[i], i, loudest_gain_db, tempo, scale));
    }
    return out;
}

Project imported_song_to_project(const ImportedSong& song) {
    const double scale = kProjectResolution / song.tempo.resolution;
    std::vector<TempoPoint> tempos;
    // Ticks and tempos are parallel lists, so an entry without a partner is dropped.
    for (size_t i = 0; i < song.tempo.ticks.size() && i < song.tempo.bpms.size(); ++i) {
        tempos.push_back(TempoPoint{song.tempo.ticks[i] * scale, song.tempo.bpms[i]});
    }
    // Starting from the lowest double lets gains far below 0 dB count. NaN gains are skipped, as
    // one of them is no measure for the other tracks.
    double loudest = std::numeric_limits<double>::lowest();
    for (const ImportedTrack& track : song.tracks) {
        if (!std::isnan(track.gain_db)) loudest = std::fmax(loudest, track.gain_db);
    }
    std::vector<TrackData> tracks = collect_imported_tracks(song.tracks, loudest, song.tempo, scale);
    // The conversion leaves each track's language at Auto. Settling it compares lyrics with
    // syllables, so the notes must already be filled in.
    for (TrackData& track : tracks) track.normalize_after_load();
    // A song without tempo points gets 120 BPM from tick 0, so the project has at least one.
    if (tempos.empty()) tempos.push_back(TempoPoint{0.0, 120.0});
    Project project = Project::new_default();
    project.tempos = std::move(tempos);
    project.tracks = std::move(tracks);
    return project;
}

Result<Project> import_song_as_project(const std::filesystem::path& path,
                                       std::span<const std::string_view> other_types) {
    Result<ImportedSong> song = import_song(path, false, other_types);
    if (!song) return fail(song.error());
    return imported_song_to_project(*song);
}
