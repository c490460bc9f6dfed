/*
 * Checks the path from an imported song to a project, from the smallest step outward. A part name
 * picks a voice preset, an engine note timed in seconds becomes a note timed in ticks, and a
 * track's gain becomes a volume relative to the loudest track. A whole song then combines these
 * results with its tempo list and a settled language. The remaining tests go through
 * load_project_file and files on disk, where the file extension decides whether an import is
 * tried.
 */
#include "model/import_project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model/lyrics.h"
#include "model/project_file.h"

namespace {

// Pitch 62 and velocity 0.8 are fixed here because NoteConversion compares against these same
// numbers; change them together.
EngineNote imported_note(double start, double dur, std::string vowel) {
    EngineNote n;
    n.pitch = 62;
    n.start = start;
    n.dur = dur;
    n.vowel = std::move(vowel);
    n.velocity = 0.8;
    n.vibrato = true;
    return n;
}

TEST(ModelImportProject, PresetFromPartName) {
    struct Case {
        const char* name;
        size_t position;
        const char* preset;
    };
    // A known part name wins over the position: "main" at 1 is still "Bright female". The match is
    // exact in case, so "Main" at 1 falls back to the position, where even positions give "Bright
    // female" and odd ones "Soft female".
    const Case cases[] = {
        {"main", 1, "Bright female"},  {"down", 0, "Warm male"},  {"harm", 0, "Soft female"},
        {"high", 0, "Child"},          {"evil harm", 0, "Husky"}, {"Main", 1, "Soft female"},
        {"main ", 0, "Bright female"}, {"A", 0, "Bright female"}, {"B", 1, "Soft female"},
        {"C", 2, "Bright female"},     {"D", 3, "Soft female"},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_preset_for_part_name(c.name, c.position), c.preset) << c.name;
}

TEST(ModelImportProject, NoteConversion) {
    // At 120 bpm a beat lasts 0.5 s and takes 480 project ticks, so one second is 960 ticks: the
    // start at 1.0 s lands on 960 and the 0.5 s duration becomes 480.
    TempoMap tempo(std::vector<TempoPoint>{{0, 120}}, 960);
    EngineNote n = imported_note(1.0, 0.5, "a");
    // The consonant field holds several names in one string. Runs of spaces and the outer ones
    // must not produce empty names, so this gives exactly "s" and "t".
    n.consonant = " s  t ";
    n.lyric = "sa";
    n.pitch_curve = Curve{{0}, {5}};
    n.glide_in = 0.1;
    NoteData note = import_notes_to_note_data(n, tempo, 0.5);
    EXPECT_DOUBLE_EQ(note.tick, 960.0);
    EXPECT_DOUBLE_EQ(note.len, 480.0);
    EXPECT_EQ(note.pitch, 62.0);
    EXPECT_EQ(note.velocity, 0.8);
    EXPECT_EQ(note.lyric, "sa");
    ASSERT_EQ(note.syls.size(), 1u);
    EXPECT_EQ(note.syls[0], (SylData{{"s", "t"}, "a", {}, false}));
    EXPECT_EQ(note.pitch_curve, n.pitch_curve);
    EXPECT_FALSE(note.ph_manual || note.language || note.group);
    EXPECT_EQ(note.style, NoteStyle{});

    // 0.0001 s is only 0.096 ticks, which is raised to the minimum length of 1. A NaN duration
    // ends at the same minimum, so it cannot reach the project.
    EngineNote tiny = imported_note(1.0, 0.0001, "i");
    NoteData short_note = import_notes_to_note_data(tiny, tempo, 0.5);
    EXPECT_EQ(short_note.len, 1.0);
    EXPECT_EQ(short_note.lyric, "");
    tiny.dur = std::nan("");
    EXPECT_EQ(import_notes_to_note_data(tiny, tempo, 0.5).len, 1.0);
}

TEST(ModelImportProject, TrackVolumesFollowTheLoudestTrack) {
    TempoMap tempo;
    struct Case {
        double gain, loudest, volume;
    };
    // The volume is the track's gain minus the loudest gain, held at -40 or above. With the
    // loudest at 3, a gain of -3 gives -6; with the loudest at 0, a gain of -60 stops at -40.
    for (const Case& c : {Case{0, 0, 0}, Case{-6, 0, -6}, Case{-60, 0, -40}, Case{3, 3, 0}, Case{-3, 3, -6}}) {
        ImportedTrack track;
        track.name = "x";
        track.gain_db = c.gain;
        TrackData t = import_tracks_to_track_data(track, 0, c.loudest, tempo, 1.0);
        EXPECT_EQ(t.volume_db, c.volume) << c.gain;
        // A single track stays on Auto here; the language is settled later, when the whole song is
        // converted.
        EXPECT_EQ(t.language, Language::Auto);
        EXPECT_EQ(t.engine, EngineKind::Tube);
        EXPECT_EQ(t.engine_version, available_engine_versions().front());
        EXPECT_EQ(t.voice, *preset_profile("Bright female"));
        EXPECT_EQ(t.sliders, preset_sliders("Bright female"));
    }
}

TEST(ModelImportProject, SongToProject) {
    ImportedSong song;
    // The song counts 960 ticks per beat and the project 480, so the tempo change at 1920, two
    // beats in, must arrive at tick 960.
    song.tempo = TempoMap(std::vector<TempoPoint>{{0, 120}, {1920, 60}}, 960);
    ImportedTrack a;
    a.name = "down";
    a.gain_db = -6;
    a.mute = true;
    EngineNote ka = imported_note(0.0, 0.5, "a");
    ka.consonant = "k";
    ka.lyric = "ka";
    a.notes = {ka};
    ImportedTrack b;
    b.name = "other";
    b.gain_db = std::nan("");
    b.solo = true;
    song.tracks = {a, b};
    Project p = imported_song_to_project(song);
    ASSERT_EQ(p.tempos.size(), 2u);
    EXPECT_EQ(p.tempos[1].tick, 960.0);
    EXPECT_EQ(p.tempos[1].bpm, 60.0);
    ASSERT_EQ(p.tracks.size(), 2u);
    EXPECT_EQ(p.tracks[0].volume_db, 0.0);  // the NaN gain is passed over
    EXPECT_TRUE(p.tracks[0].mute);
    EXPECT_EQ(p.tracks[0].voice.name, "Warm male");
    // "other" is no known part name, so position 1 decides the preset, while "down" at position 0
    // is matched by name.
    EXPECT_EQ(p.tracks[1].voice.name, "Soft female");
    EXPECT_TRUE(p.tracks[1].solo);
    EXPECT_EQ(p.tracks[0].language, Language::Japanese);  // settled from "ka"
    EXPECT_EQ(p.format, "tessaryn-project");
    EXPECT_EQ(p.version, 1u);
    EXPECT_FALSE(p.loop_range.has_value());

    ImportedSong empty;
    empty.tempo = TempoMap();
    // Clearing both arrays leaves a map with no tempo point at all. The project must still get
    // one, at 120 bpm.
    empty.tempo.ticks.clear();
    empty.tempo.bpms.clear();
    Project q = imported_song_to_project(empty);
    ASSERT_EQ(q.tempos.size(), 1u);
    EXPECT_EQ(q.tempos[0].bpm, 120.0);
    EXPECT_TRUE(q.tracks.empty());
}

TEST(ModelImportProject, OtherExtensionsGoToTheImport) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessaryn_import_model";
    std::filesystem::create_directories(dir);
    for (const char* name : {"song", "song.xyz"}) {
        // The text looks like a UST song, yet neither name has a supported extension, so content
        // does not select the reader. The temporary stream closes at the end of this statement, so
        // the text is on disk before the load.
        std::ofstream(dir / name) << "[#0000]\nLyric=a\n";
        Result<Project> p = load_project_file(dir / name);
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error().substr(0, 25), "unsupported project type ") << p.error();
    }
    std::filesystem::remove_all(dir);
}

// The project reader also reads its own files, so the list it gives names them first.
TEST(ModelImportProject, AnUnknownTypeNamesEveryTypeTheReaderOpens) {
    // The directory name differs from the one in the test above, so that test's remove_all cannot
    // take these files away if both run at once.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessaryn_import_model_types";
    std::filesystem::create_directories(dir);
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"cover.png", "unsupported project type .png (supported: tessaryn, ustx, ust, svp, vsqx)"},
             {"song", "unsupported project type . (supported: tessaryn, ustx, ust, svp, vsqx)"}}) {
        std::ofstream(dir / name) << "x";
        Result<Project> p = load_project_file(dir / name);
        ASSERT_FALSE(p.has_value()) << name;
        EXPECT_EQ(p.error(), text);
    }
    // A file that cannot be read keeps the read's own text.
    Result<Project> missing = load_project_file(dir / "gone.png");
    ASSERT_FALSE(missing.has_value());
    // The .png type is unsupported as well, so this also fixes which error is reported when both
    // apply: the failed read, prefixed with the path.
    EXPECT_TRUE(missing.error().starts_with((dir / "gone.png").string() + ": ")) << missing.error();
    std::filesystem::remove_all(dir);
}

// What the Open dialog offers and a drop opens: the project's own type,
// then every song format of the import.
TEST(ModelImportProject, OpenableExtensionsAreTheProjectsThenTheSongFormats) {
    EXPECT_EQ(openable_extensions(), (std::vector<std::string>{"tessaryn", "ustx", "ust", "svp", "vsqx"}));
}

TEST(ModelImportProject, UstOpensAsAProject) {
    Result<Project> p = load_project_file(std::filesystem::path(TESSARYN_FIXTURES) / "two_notes.ust");
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->format, "tessaryn-project");
    ASSERT_EQ(p->tempos.size(), 1u);
    EXPECT_EQ(p->tempos[0].bpm, 120.0);
    ASSERT_EQ(p->tracks.size(), 1u);
    const TrackData& t = p->tracks[0];
    ASSERT_EQ(t.notes.size(), 2u);
    // Tick positions are compared with a small tolerance, as the conversion may leave a rounding
    // error in them.
    EXPECT_NEAR(t.notes[0].tick, 0.0, 1e-6);
    EXPECT_NEAR(t.notes[1].tick, 480.0, 1e-6);
    EXPECT_NEAR(t.notes[1].len, 480.0, 1e-6);
    EXPECT_EQ(t.notes[1].lyric, "sa");
    EXPECT_EQ(t.notes[1].pitch, 62.0);
    EXPECT_EQ(t.language, Language::Japanese);
    EXPECT_EQ(t.engine_version, available_engine_versions().front());
}

}  // namespace
