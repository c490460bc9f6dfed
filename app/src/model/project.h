// The project records: the song that the user edits.
//
// One `Project` holds its tempo points and its tracks; each `TrackData` holds its
// voice, notes, audio clip placement, drawn curves and expression offsets (their
// records and the table of the lanes are in lanes.h) and note groups; each
// `NoteData` holds its lyric, syllables and per-note style. They are plain
// values: copying a record copies everything in it, nothing refers into a
// project. Field order is declaration order, which is also the key order of the
// project file (project_file.h).
//
// Operations here: the new project and new tracks with their defaults, the
// numbering of added tracks, and the equality test by which the rest of the
// system tells whether anything changed (IEEE equality: 0.0 == -0.0, NaN equals
// nothing, so a project holding a NaN always counts as changed).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/tempo.h"
#include "model/lanes.h"
#include "synth/engine.h"
#include "voice/voice.h"

// Renderer of a track; the file spells the variants "Tube" and "Formant".
enum class EngineKind : uint8_t { Tube = 0, Formant = 1 };

// Lyric language; the file spells the variants "Auto", "English", "Japanese".
enum class Language : uint8_t { Auto = 0, English = 1, Japanese = 2 };

// One syllable of a note; the engine's syllable record holds the same four fields.
struct SylData {
    std::vector<std::string> onset;
    std::string vowel;
    std::vector<std::string> coda;
    bool devoiced = false;

    bool operator==(const SylData&) const = default;
};

// One phoneme adjustment of a note: duration weight and loudness factor.
struct PhAdj {
    std::string ph;
    double len = 1.0;
    double strength = 1.0;

    bool operator==(const PhAdj&) const = default;
};

// A named group of notes with its own expression offsets.
struct Group {
    uint32_t id = 0;
    std::string name;
    Expr expr;

    bool operator==(const Group&) const = default;
};

// A second voice mixed into the track's voice.
struct Blend {
    std::string name;
    VoiceProfile voice;
    double amount = 0.0;

    bool operator==(const Blend&) const = default;
};

// Placement of an audio clip: `at` in ticks on the song, `from`/`to` in seconds
// of the sound file (`to` none = to the end of the file).
struct AudioSpan {
    double at = 0.0;
    double from = 0.0;
    std::optional<double> to;

    bool operator==(const AudioSpan&) const = default;
};

// Per-note overrides; an unset option means the voice's own value applies.
struct NoteStyle {
    std::optional<double> glide_in_ms;
    std::optional<double> glide_out_ms;
    std::optional<double> overshoot_cents;
    std::optional<double> vib_start_ms;
    std::optional<double> vib_rate_hz;
    std::optional<double> vib_depth_cents;
    std::optional<double> vib_fade_in_ms;
    std::optional<double> vib_fade_out_ms;
    double offset_ms = 0.0;
    double strength = 0.0;        // -1 softer .. 1 louder and more pressed
    std::vector<PhAdj> phonemes;  // onset and coda consonants, in note order
    std::vector<PhAdj> vowels;    // one per syllable

    bool operator==(const NoteStyle&) const = default;
};

// One note. `tick` and `len` in ticks (480 per quarter), `pitch` a MIDI number.
struct NoteData {
    double tick = 0.0;
    double len = 0.0;
    double pitch = 0.0;
    std::string lyric;
    std::vector<SylData> syls;
    bool ph_manual = false;
    bool vibrato = true;
    double velocity = 1.0;
    std::optional<Curve> pitch_curve;  // seconds from the note's start, cents
    std::optional<Curve> pitch_delta;
    std::optional<Language> language;  // none: the track's language
    NoteStyle style;
    std::optional<uint32_t> group;

    bool operator==(const NoteData&) const = default;

    // A new note sung on `lyric`, syllables read in Auto (lyrics.cpp).
    static NoteData from_lyric(std::string lyric, double tick, double len, double pitch);
    // Sets one phoneme adjustment; kind 1 = vowels, anything else consonants (lyrics.cpp).
    void set_syllable_adjust(int kind, size_t index, double len_factor, double strength_factor);
};

// One vocal or audio track (a track whose `audio` is set is an audio track).
struct TrackData {
    std::string name;
    double volume_db = 0.0;
    double pan = 0.0;
    bool mute = false;
    bool solo = false;
    VoiceProfile voice;
    std::vector<NoteData> notes;
    std::optional<std::string> audio;
    AudioSpan span;
    EngineKind engine = EngineKind::Tube;
    Language language = Language::Auto;
    std::optional<Sliders> sliders;
    std::optional<Blend> blend;
    std::map<std::string, double> voice_modes;  // ordered by name (byte order)
    uint32_t engine_version = 20;
    Curves curves;
    Expr expr;
    std::vector<Group> groups;
    std::optional<uint8_t> color;
    std::optional<std::string> voice_base;

    bool operator==(const TrackData&) const = default;

    // The default vocal track of a new song: "Bright female" voice and sliders,
    // English, the newest engine version.
    static TrackData new_default(std::string name);
    // The default track with `audio` set: the track made for an imported audio file.
    static TrackData new_named(std::string name, std::string audio);

    // Track edits (track_edits.cpp).
    bool group_notes(const std::vector<size_t>& indices);
    void remove_empty_groups();
    void resyllabify_notes(const std::vector<size_t>& indices, const std::vector<Language>& previous_languages);

    // Settles the languages of the track and its notes after loading (languages.cpp).
    void normalize_after_load();

    // The voice the track sings with: blend, devoicing 0, voice modes (track_voice.cpp).
    VoiceProfile synthesis_voice() const;
    // The voice the voice library saves for the track: a copy of `voice`.
    VoiceProfile voice_snapshot() const { return voice; }
};

// The song.
struct Project {
    std::string format;
    uint32_t version = 0;
    std::vector<TempoPoint> tempos;
    std::vector<TrackData> tracks;
    int32_t key_shift = 0;
    double pitch_shift = 0.0;                             // cents
    std::optional<std::pair<double, double>> loop_range;  // ticks

    // The project of a new song: one tempo point (0, 120) and one track "Track 1".
    static Project new_default();
    // A new default vocal track named "Track {n}" with the smallest n not below
    // the track count plus 1 that no track's name uses; the caller appends it.
    static TrackData add_numbered_track(const Project& project);
    // The project that the player renders: the project itself, unchanged.
    static const Project& snapshot_for_playback(const Project& project) { return project; }
};

// The format word and version of every project that the system makes.
inline constexpr std::string_view kProjectFormat = "tessaryn-project";
inline constexpr uint32_t kProjectVersion = 1;
// Ticks per quarter note of every project position.
inline constexpr double kProjectResolution = 480.0;

// The tempo map of a project's tempo points at 480 ticks per quarter.
TempoMap project_tempo_map(const Project& project);

// The engine versions that can sing, newest first, each once, never empty:
// the built-in version and every version the engine-library registry has
// announced. The list is process-wide and lock-guarded; the model reads it
// (new and imported tracks get the newest) without linking the engines.
std::vector<uint32_t> available_engine_versions();
inline constexpr uint32_t kBuiltinEngineVersion = 20;
// Called by the engine registry when a library of `version` is registered.
void announce_engine_version(uint32_t version);

// Field-by-field equality of two lists under IEEE rules.
bool tracks_equal(const std::vector<TrackData>& a, const std::vector<TrackData>& b);
bool syllables_equal(const std::vector<SylData>& a, const std::vector<SylData>& b);
bool engine_notes_equal(const std::vector<EngineNote>& a, const std::vector<EngineNote>& b);
