/*
 * Checks the plain records a project is made of: the defaults they start with, how new tracks are
 * made and named, and when two of them count as equal. Equality gets the closest look, mostly with
 * one small change per comparison, because tracks_equal and engine_notes_equal must see
 * differences deep inside a record and treat NaN as == on doubles does. The tests work in memory
 * and share no state, so their order does not matter.
 */
#include "model/project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ProjectRecords, NewProjectHoldsOneTempoAndTrackOne) {
    Project p = Project::new_default();
    EXPECT_EQ(p.format, "tessaryn-project");
    EXPECT_EQ(p.version, 1u);
    ASSERT_EQ(p.tempos.size(), 1u);
    EXPECT_EQ(p.tempos[0].tick, 0.0);
    EXPECT_EQ(p.tempos[0].bpm, 120.0);
    EXPECT_EQ(p.key_shift, 0);
    EXPECT_EQ(p.pitch_shift, 0.0);
    EXPECT_FALSE(p.loop_range.has_value());
    ASSERT_EQ(p.tracks.size(), 1u);
    const TrackData& t = p.tracks[0];
    EXPECT_EQ(t.name, "Track 1");
    EXPECT_EQ(t.language, Language::English);
    EXPECT_EQ(t.engine, EngineKind::Tube);
    // A new track takes the first version in the list, which a later test expects to be 20.
    EXPECT_EQ(t.engine_version, available_engine_versions().front());
    EXPECT_EQ(t.voice, *preset_profile("Bright female"));
    // The test has to stop here when there are no sliders, since the next line dereferences them.
    ASSERT_TRUE(t.sliders.has_value());
    EXPECT_EQ(*t.sliders, *preset_sliders("Bright female"));
    EXPECT_TRUE(t.notes.empty());
    EXPECT_FALSE(t.audio.has_value());
    EXPECT_EQ(t.span, AudioSpan{});
    EXPECT_FALSE(t.blend.has_value());
    EXPECT_TRUE(t.voice_modes.empty());
    EXPECT_EQ(t.curves, Curves{});
    EXPECT_EQ(t.expr, Expr{});
    EXPECT_TRUE(t.groups.empty());
    EXPECT_FALSE(t.color.has_value());
    EXPECT_FALSE(t.voice_base.has_value());
}

TEST(ProjectRecords, NewTrackDiffersFromDefaultedRecordInThreeFields) {
    TrackData fresh = TrackData::new_default("x");
    TrackData defaulted;
    defaulted.name = "x";
    // Name and voice are copied first, so that the three fields checked next are all that still
    // separates the two records. If new_default began to set a further field to something else,
    // the comparison at the end would fail.
    defaulted.voice = fresh.voice;
    EXPECT_EQ(defaulted.language, Language::Auto);
    EXPECT_EQ(defaulted.engine_version, 20u);
    EXPECT_FALSE(defaulted.sliders.has_value());
    defaulted.language = fresh.language;
    defaulted.engine_version = fresh.engine_version;
    defaulted.sliders = fresh.sliders;
    EXPECT_EQ(defaulted, fresh);
}

TEST(ProjectRecords, DefaultsOfTheSmallRecords) {
    EXPECT_EQ(Expr{}.vibrato, 1.0);
    EXPECT_EQ(Expr{}.loudness_db, 0.0);
    NoteData n;
    EXPECT_TRUE(n.vibrato);
    EXPECT_EQ(n.velocity, 1.0);
    EXPECT_FALSE(n.ph_manual);
    EXPECT_EQ(n.style, NoteStyle{});
    EXPECT_FALSE(NoteStyle{}.glide_in_ms.has_value());
    EXPECT_EQ(NoteStyle{}.offset_ms, 0.0);
    EXPECT_EQ(NoteStyle{}.strength, 0.0);
}

TEST(ProjectRecords, AudioTrackKeepsBrightFemaleVoice) {
    TrackData t = TrackData::new_named("Backing", "/music/backing.wav");
    EXPECT_EQ(t.audio, "/music/backing.wav");
    EXPECT_EQ(t.name, "Backing");
    EXPECT_EQ(t.voice.name, "Bright female");
    // An audio track is a default track with the audio path added; the full comparison shows that
    // nothing else is changed.
    TrackData expected = TrackData::new_default("Backing");
    expected.audio = "/music/backing.wav";
    EXPECT_EQ(t, expected);
}

TEST(ProjectRecords, NumberedTracks) {
    struct Case {
        std::vector<std::string> names;
        std::string expected;
    };
    // The expected names fit a number that starts at the count of tracks plus one and goes up
    // while the name is taken. `Track 1` and `Track 3` are two tracks, so it starts at 3, finds
    // that taken and gives 4. `track 3` and `Track 03` do not block `Track 3`, since neither is
    // the same text.
    const Case cases[] = {
        {{"Track 1"}, "Track 2"},
        {{"Track 2"}, "Track 3"},
        {{"Track 2", "Track 3"}, "Track 4"},
        {{"Track 1", "Track 3"}, "Track 4"},
        {{"track 3", "Vocals"}, "Track 3"},
        {{}, "Track 1"},
        {{"Track 03", "b"}, "Track 3"},
        {{"Track 4", "Track 3", "c"}, "Track 5"},
    };
    for (const Case& c : cases) {
        Project p = Project::new_default();
        // The default project brings its own `Track 1`, which would otherwise take part in the
        // numbering.
        p.tracks.clear();
        for (const std::string& name : c.names) p.tracks.push_back(TrackData::new_default(name));
        TrackData t = Project::add_numbered_track(p);
        EXPECT_EQ(t.name, c.expected) << c.names.size();
        EXPECT_EQ(t.language, Language::English);
    }
}

TEST(ProjectRecords, EqualityFollowsIeeeAndOrder) {
    Project p = Project::new_default();
    NoteData a;
    a.tick = 0;
    a.len = 480;
    a.pitch = 60;
    a.lyric = "la";
    NoteData b = a;
    b.tick = 480;
    p.tracks[0].notes = {a, b};
    std::vector<TrackData> copy = p.tracks;
    EXPECT_TRUE(tracks_equal(p.tracks, copy));

    // -0.0 counts as unchanged
    copy[0].volume_db = -0.0;
    // The volume was 0.0, and == takes both zeros as equal. A comparison of raw bytes would report
    // a change here.
    EXPECT_TRUE(tracks_equal(p.tracks, copy));

    // note order matters
    copy = p.tracks;
    std::swap(copy[0].notes[0], copy[0].notes[1]);
    EXPECT_FALSE(tracks_equal(p.tracks, copy));

    // a NaN anywhere makes a track unequal to its identical copy
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TrackData> with_nan = p.tracks;
    // NaN is unequal even to itself, so an exact copy still differs, and a shortcut through raw
    // bytes would get this wrong. It sits in the style of the second note here and in the voice
    // below, so the comparison must reach both places.
    with_nan[0].notes[1].style.vib_rate_hz = nan;
    std::vector<TrackData> same = with_nan;
    EXPECT_FALSE(tracks_equal(with_nan, same));
    with_nan = p.tracks;
    with_nan[0].voice.gain = nan;
    same = with_nan;
    EXPECT_FALSE(tracks_equal(with_nan, same));

    // lengths differ
    copy = p.tracks;
    // The first tracks still match, so a comparison that stopped at the end of the shorter list
    // would miss the added one.
    copy.push_back(p.tracks[0]);
    EXPECT_FALSE(tracks_equal(p.tracks, copy));

    // a deep field: a syllable's coda
    copy = p.tracks;
    copy[0].notes[0].syls.push_back(SylData{{"l"}, "AA", {}, false});
    // Both copies have the added syllable and differ in nothing but its coda.
    std::vector<TrackData> copy2 = copy;
    copy2[0].notes[0].syls[0].coda.push_back("n");
    EXPECT_FALSE(tracks_equal(copy, copy2));
    EXPECT_FALSE(syllables_equal(copy[0].notes[0].syls, copy2[0].notes[0].syls));
    EXPECT_TRUE(syllables_equal(copy[0].notes[0].syls, copy[0].notes[0].syls));

    // voice modes compare as maps
    copy = p.tracks;
    copy2 = p.tracks;
    copy[0].voice_modes = {{"Dark", 0.5}, {"Soft", 1.0}};
    // The same modes are given in the opposite order, which the sorted map evens out.
    copy2[0].voice_modes = {{"Soft", 1.0}, {"Dark", 0.5}};
    EXPECT_TRUE(tracks_equal(copy, copy2));
    copy2[0].voice_modes["Dark"] = 0.25;
    EXPECT_FALSE(tracks_equal(copy, copy2));
}

TEST(ProjectRecords, EngineNotesEquality) {
    EngineNote a;
    a.vowel = "AA";
    a.onset_adj = {{1.0, 2.0}};
    std::vector<EngineNote> x = {a};
    std::vector<EngineNote> y = x;
    EXPECT_TRUE(engine_notes_equal(x, y));
    y[0].onset_adj[0].second = 2.5;
    EXPECT_FALSE(engine_notes_equal(x, y));
    // y is copied from x again before each change, so that one difference is tested at a time.
    y = x;
    y[0].pitch_curve = Curve{{0.0}, {1.0}};
    EXPECT_FALSE(engine_notes_equal(x, y));
    y = x;
    y[0].start = std::numeric_limits<double>::quiet_NaN();
    std::vector<EngineNote> z = y;
    EXPECT_FALSE(engine_notes_equal(y, z));
}

TEST(ProjectRecords, EngineVersionsListTheBuiltInVersion) {
    std::vector<uint32_t> versions = available_engine_versions();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front(), 20u);
}

TEST(ProjectRecords, PlaybackSnapshotIsTheProjectAndVoiceSnapshotACopy) {
    Project p = Project::new_default();
    // The addresses are compared: the playback snapshot is the very same object, so it shows later
    // changes to the project and must not be used after the project is gone.
    EXPECT_EQ(&Project::snapshot_for_playback(p), &p);
    VoiceProfile v = p.tracks[0].voice_snapshot();
    EXPECT_EQ(v, p.tracks[0].voice);
}

}  // namespace
