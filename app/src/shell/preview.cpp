// The temporary project of a voice preview or key audition. It travels to the
// preview's own render thread; the song's project is never shared with it.
#include "shell/preview.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "model/engine_notes.h"
#include "model/lyrics.h"
#include "player/playback.h"
#include "shell/app.h"

namespace {

// Builds a note from its lyric, place and pitch; every other field keeps its default.
NoteData plain_note(const TrackData& track, std::string lyric, double tick, double len, double pitch) {
    NoteData n;
    n.tick = tick;
    n.len = len;
    n.pitch = pitch;
    // The syllables are worked out while `lyric` still holds its text; the next line moves it
    // away.
    n.syls = lyric_to_syllables(lyric, track.language);
    n.lyric = std::move(lyric);
    return n;
}

// Ascending in the total order of doubles: a value that is not a number last.
void sort_total(std::vector<double>& v) {
    std::sort(v.begin(), v.end(), [](double a, double b) {
        // `std::sort` needs a consistent order, and a plain `<` does not give one once a NaN is
        // present. Two NaNs compare as equal here, because the first test answers false.
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
}

void replace_preview(std::optional<Playback>& slot, Playback started) {
    // The old render is told to stop before the slot lets go of it; after the assignment its
    // buffer can no longer be reached from here.
    if (slot && slot->buffer) slot->buffer->stop.store(true);
    slot = std::move(started);
}

}  // namespace

double voice_preview_pitch(const TrackData& track) {
    if (track.notes.empty()) return std::round(track.voice.center_midi);
    std::vector<double> pitches;
    pitches.reserve(track.notes.size());
    for (const NoteData& n : track.notes) pitches.push_back(n.pitch);
    sort_total(pitches);
    // For 60, 62, 64 and 67 this takes index 2, so 64: a pitch that occurs in the track, not a
    // mean.
    return pitches[pitches.size() / 2];
}

double audition_centre(const Project& project, size_t track) {
    std::vector<double> pitches;
    for (const EngineNote& n : build_track_engine_notes(project, track)) pitches.push_back(n.pitch);
    // `track` must be a valid index, since it is not checked here; `audition_key` checks it first.
    if (pitches.empty()) return project.tracks[track].voice.center_midi;
    sort_total(pitches);
    const size_t k = pitches.size();
    if (k % 2 == 1) return pitches[k / 2];
    // For 60, 62, 64 and 67 the result is 63, the mean of indices 1 and 2.
    return (pitches[k / 2 - 1] + pitches[k / 2]) / 2.0;
}

std::vector<NoteData> voice_preview_notes(const TrackData& track, double pitch) {
    static constexpr std::array<const char*, 5> kEnglish = {"la", "lee", "loo", "lay", "low"};
    static constexpr std::array<const char*, 5> kJapanese = {"ra", "ri", "ru", "re", "ro"};
    static constexpr std::array<double, 5> kSteps = {0, 2, 4, 2, 0};
    // Every language other than English gets the Japanese syllables.
    const auto& lyrics = track.language == Language::English ? kEnglish : kJapanese;
    std::vector<NoteData> notes;
    for (size_t i = 0; i < 5; ++i) {
        // Around pitch 60 the notes are 60, 62, 64, 62, 60. They start 384 ticks apart without
        // gaps, and the last is twice as long, ending at tick 2304.
        notes.push_back(
            plain_note(track, lyrics[i], static_cast<double>(i) * 384.0, i == 4 ? 768.0 : 384.0, pitch + kSteps[i]));
    }
    return notes;
}

NoteData audition_note(const TrackData& track, double pitch, const std::string& default_lyric) {
    return plain_note(track, default_note_lyric(default_lyric, track.language), 0.0, 600.0, pitch);
}

Project preview_project(const TrackData& track, std::vector<NoteData> notes) {
    Project p = Project::new_default();
    // The copy keeps the voice, language and engine version. What is reset below would otherwise
    // carry the song's mix and expression into the preview. Tempo and other project-wide values
    // come from the default project.
    TrackData t = track;
    t.mute = false;
    t.solo = false;
    t.volume_db = 0.0;
    t.pan = 0.0;
    t.curves = Curves{};
    t.expr = Expr{};
    t.groups.clear();
    t.notes = std::move(notes);
    p.tracks = {std::move(t)};
    return p;
}

void App::preview_voice() {
    // The song stops even when no track is selected and no preview follows. `audition_key` leaves
    // it playing.
    if (playback) stop_playback();
    if (current_track >= project.tracks.size()) return;
    const TrackData& track = project.tracks[current_track];
    const double pitch = voice_preview_pitch(track);
    Result<Playback> started =
        start_preview(audio_host(), preview_project(track, voice_preview_notes(track, pitch)), pitch);
    // A failed start returns before the slot is touched, so an earlier preview stays as it was.
    if (!started) {
        status_text = started.error();
        return;
    }
    replace_preview(preview_playback, std::move(*started));
    preview_playing = true;
    status_text = fmt::format("Previewing {}", track.voice.name);
}

void App::audition_key(double pitch) {
    if (current_track >= project.tracks.size()) return;
    const TrackData& track = project.tracks[current_track];
    // The centre comes from the notes already in the track, not from the key pressed, so it stays
    // the same from key to key while the track is unchanged.
    const double centre = audition_centre(project, current_track);
    Result<Playback> started = start_preview(
        audio_host(), preview_project(track, {audition_note(track, pitch, settings.default_lyric)}), centre);
    if (!started) {
        status_text = started.error();
        return;
    }
    replace_preview(preview_playback, std::move(*started));
    preview_playing = false;
}
