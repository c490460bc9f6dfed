/*
 * Exercises the note editing operations on small projects built in memory: splitting, merging,
 * transposing, clearing styles, and placing or shifting lyrics. Notes come from note_at, go into
 * the first track of a default project, and the operation then runs on that project or on a copy
 * of the track. Selections are indices into the note list, which need not follow the start ticks,
 * so several tests store notes out of time order. Refusals are checked against a copy taken before
 * the call, because a refused operation has to leave its input as it was.
 */
#include "roll/noteops.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/lyrics.h"

namespace {

// Start and length come first here, while from_lyric wants the lyric first. The defaults serve
// tests that look only at timing.
NoteData note_at(double tick, double len, std::string lyric = "la", double pitch = 60) {
    return NoteData::from_lyric(std::move(lyric), tick, len, pitch);
}

// Replaces the first track's notes and keeps the other defaults, so the default project must
// already have a track.
Project project_with(std::vector<NoteData> notes) {
    Project p = Project::new_default();
    p.tracks[0].notes = std::move(notes);
    return p;
}

std::vector<std::string> lyrics_of(const TrackData& t) {
    std::vector<std::string> out;
    for (const NoteData& n : t.notes) out.push_back(n.lyric);
    return out;
}

TEST(NoteOps, SplitRefusesWithinOneTickOfEitherEnd) {
    struct Case {
        double tick, len, at;
        bool split;
    };
    // The cut is given in song ticks and must lie more than one tick inside both ends. For a note
    // from 0 to 480, ticks 1 and 479 are refused while 1.5 and 478.5 pass; a note of length 2 has
    // no valid place at all. In the last case tick 1200 is 240 into a note that starts at 960.
    const Case cases[] = {
        {0, 480, 1, false},  {0, 480, 479, false}, {0, 480, 1.5, true},  {0, 480, 478.5, true},  {0, 2, 1, false},
        {0, 480, -5, false}, {0, 480, 480, false}, {0, 480, NAN, false}, {960, 480, 1200, true},
    };
    for (const Case& c : cases) {
        Project p = project_with({note_at(c.tick, c.len)});
        Project before = p;
        EXPECT_EQ(noteops::split_note_at(p, 0, 0, c.at), c.split) << c.tick << " " << c.len << " " << c.at;
        if (!c.split) {
            EXPECT_EQ(p.tracks, before.tracks);
        }
    }
    Project p = project_with({note_at(0, 480)});
    EXPECT_FALSE(noteops::split_note_at(p, 1, 0, 240));  // no such track
    EXPECT_FALSE(noteops::split_note_at(p, 0, 1, 240));  // no such note
}

TEST(NoteOps, SplitHalvesAndCurves) {
    NoteData n = note_at(480, 960, "ka");
    // These fields get unusual values so that the checks below can tell which ones the second half
    // inherits and which, like the hand-typed mark, it drops.
    n.ph_manual = true;
    n.group = 7;
    n.language = Language::Japanese;
    n.style.vib_rate_hz = 5.5;
    n.pitch_curve = Curve{{0.0, 0.5}, {10.0, 20.0}};
    n.pitch_delta = Curve{{0.5}, {3.0}};
    Project p = project_with({n, note_at(1920, 480, "b")});
    p.tracks[0].groups.push_back(Group{7, "g", {}});
    // 120 BPM: 192 ticks = 0.2 s into the note.
    ASSERT_TRUE(noteops::split_note_at(p, 0, 0, 480 + 192));
    const TrackData& t = p.tracks[0];
    ASSERT_EQ(t.notes.size(), 3u);
    const NoteData& first = t.notes[0];
    const NoteData& second = t.notes[2];  // appended at the end, after later notes
    EXPECT_EQ(first.len, 192);
    EXPECT_EQ(first.lyric, "ka");
    EXPECT_TRUE(first.ph_manual);
    EXPECT_EQ(first.pitch_curve->t, (std::vector<double>{0.0, 0.5}));  // whole, past its end too
    EXPECT_EQ(second.tick, 672);
    EXPECT_EQ(second.len, 768);
    EXPECT_EQ(second.lyric, "-");
    EXPECT_TRUE(second.syls.empty());
    EXPECT_FALSE(second.ph_manual);
    // Curve times count seconds from the note's own start, so the second half's times move back by
    // the 0.2 s before the cut: 0.5 becomes 0.3. The values are not trimmed; even the one from
    // before the cut stays.
    ASSERT_TRUE(second.pitch_curve);
    EXPECT_NEAR(second.pitch_curve->t[1], 0.3, 1e-12);
    EXPECT_EQ(second.pitch_curve->c, (std::vector<double>{10.0, 20.0}));
    EXPECT_NEAR(second.pitch_delta->t[0], 0.3, 1e-12);
    EXPECT_EQ(second.group, 7u);
    EXPECT_EQ(second.language, Language::Japanese);
    EXPECT_EQ(second.style.vib_rate_hz, 5.5);
}

TEST(NoteOps, MergeKeepsEarliestToLatestEnd) {
    // The earlier note ends last.
    TrackData t = project_with({note_at(0, 1000, "a"), note_at(240, 240, "b")}).tracks[0];
    // The merged length reaches to the latest end, not to the end of the last note to start: max(0
    // + 1000, 240 + 240) = 1000.
    auto [merged, index] = noteops::merge_notes(t, {0, 1});
    EXPECT_TRUE(merged);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(t.notes[0].len, 1000);
    EXPECT_EQ(t.notes[0].lyric, "a");

    // The earliest note has the highest index: its index drops by two.
    t = project_with({note_at(960, 480, "x"), note_at(480, 480, "y"), note_at(0, 480, "z")}).tracks[0];
    // Index 9 does not exist and is ignored. The survivor is "z", the earliest by tick; it moves
    // from index 2 to 0 once the two notes before it are erased, and its length becomes 960 + 480
    // - 0 = 1440.
    std::tie(merged, index) = noteops::merge_notes(t, {0, 1, 2, 9});
    EXPECT_TRUE(merged);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(t.notes[0].lyric, "z");
    EXPECT_EQ(t.notes[0].len, 1440);

    // Fewer than two valid notes: nothing.
    TrackData before = t;
    EXPECT_FALSE(noteops::merge_notes(t, {0, 5}).first);
    EXPECT_EQ(t, before);
}

// The surviving note keeps group 1. Group 2 loses its only member with the second note, so its
// entry has to go too.
TEST(NoteOps, MergeRemovesGroupsLeftEmpty) {
    NoteData a = note_at(0, 480, "a");
    a.group = 1;
    NoteData b = note_at(480, 480, "b");
    b.group = 2;
    TrackData t = project_with({a, b}).tracks[0];
    t.groups = {Group{1, "A", {}}, Group{2, "B", {}}};
    ASSERT_TRUE(noteops::merge_notes(t, {0, 1}).first);
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].id, 1u);
    EXPECT_EQ(t.notes[0].group, 1u);
}

TEST(NoteOps, ClearStylesTouchesOnlyTheStyle) {
    NoteData n = note_at(0, 480, "la");
    n.style.offset_ms = 12;
    n.style.glide_in_ms = 30;
    n.vibrato = false;
    n.ph_manual = true;
    TrackData t = project_with({n}).tracks[0];
    // Index 3 is past the end and is skipped. The vibrato switch sits on the note itself, outside
    // the style, so it stays off.
    noteops::clear_note_styles(t, {0, 3});
    EXPECT_EQ(t.notes[0].style, NoteStyle{});
    EXPECT_FALSE(t.notes[0].vibrato);
    EXPECT_TRUE(t.notes[0].ph_manual);
}

TEST(NoteOps, LyricSyllables) {
    struct Case {
        const char* text;
        std::vector<std::string> syllables;
    };
    const Case cases[] = {
        {"ちょうちょ", {"ちょ", "う", "ちょ"}},
        {"ケーキ", {"ケ", "-", "キ"}},
        {"き ゃ", {"きゃ"}},
        {"ゃ", {"ゃ"}},
        {"la ゃ", {"la", "ゃ"}},
        {"ー", {"-"}},
        {"twin kle", {"twin", "kle"}},
        {"  a\tb\u3000c\n ", {"a", "b", "c"}},
        {"laか", {"laか"}},
        {"がっこう", {"が", "っ", "こ", "う"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(noteops::split_lyric_syllables(c.text), c.syllables) << c.text;
}

TEST(NoteOps, NotesFromSelection) {
    TrackData t = project_with({note_at(960, 480), note_at(0, 480), note_at(480, 480), note_at(480, 240)}).tracks[0];
    // One note: it and every note at or after its tick, by start, equal ticks in list order.
    EXPECT_EQ(noteops::notes_from_selection(t, {2}), (std::vector<size_t>{2, 3, 0}));
    // With two or more valid notes selected, only those are returned, sorted by start.
    EXPECT_EQ(noteops::notes_from_selection(t, {0, 1, 3}), (std::vector<size_t>{1, 3, 0}));
    EXPECT_EQ(noteops::notes_from_selection(t, {7}), (std::vector<size_t>{}));
    // Index 9 is dropped first, which leaves a single note, so the selection runs on from tick 0
    // through the whole track.
    EXPECT_EQ(noteops::notes_from_selection(t, {1, 9}), (std::vector<size_t>{1, 2, 3, 0}));
}

TEST(NoteOps, InsertLyrics) {
    TrackData t = project_with({note_at(0, 480, "x"), note_at(480, 480, "y"), note_at(960, 480, "z")}).tracks[0];
    t.notes[1].ph_manual = true;
    // One selected note means it and those after it: "a" and "b" fill the last two notes and "c"
    // is left over. The result is the pair of filled notes and unplaced syllables.
    auto [filled, left] = noteops::insert_lyrics(t, {1}, "a b c");
    EXPECT_EQ(filled, 2u);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(lyrics_of(t), (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_FALSE(t.notes[1].ph_manual);
    EXPECT_EQ(t.notes[1].syls, lyric_to_syllables("a", t.language));
}

TEST(NoteOps, ShiftLyrics) {
    auto three = [] {
        return project_with({note_at(0, 480, "a"), note_at(480, 480, "b"), note_at(960, 480, "c")}).tracks[0];
    };
    TrackData t = three();
    t.notes[0].ph_manual = true;
    t.notes[0].syls = {SylData{{"k"}, "AA", {}, false}};
    // True shifts towards later notes: the filler "la" enters at the first and the last lyric,
    // "c", drops out. False does the reverse.
    ASSERT_TRUE(noteops::shift_lyrics(t, {0, 1, 2}, true, "la"));
    EXPECT_EQ(lyrics_of(t), (std::vector<std::string>{"la", "a", "b"}));
    // Hand-typed phonemes travel with their lyric.
    EXPECT_TRUE(t.notes[1].ph_manual);
    EXPECT_EQ(t.notes[1].syls, (std::vector<SylData>{SylData{{"k"}, "AA", {}, false}}));
    EXPECT_FALSE(t.notes[0].ph_manual);

    t = three();
    ASSERT_TRUE(noteops::shift_lyrics(t, {0, 1, 2}, false, "la"));
    EXPECT_EQ(lyrics_of(t), (std::vector<std::string>{"b", "c", "la"}));

    // The last note alone has nothing to shift into.
    t = three();
    TrackData before = t;
    EXPECT_FALSE(noteops::shift_lyrics(t, {2}, true, "la"));
    EXPECT_EQ(t, before);
}

TEST(NoteOps, SetLyricUsesTheNotesLanguageFirst) {
    TrackData t = project_with({note_at(0, 480, "x")}).tracks[0];
    t.language = Language::English;
    t.notes[0].language = Language::Japanese;
    noteops::set_note_lyric(t, 0, "ka");
    EXPECT_EQ(t.notes[0].syls, lyric_to_syllables("ka", Language::Japanese));
    t.notes[0].language.reset();
    noteops::set_note_lyric(t, 0, "ka");
    EXPECT_EQ(t.notes[0].syls, lyric_to_syllables("ka", Language::English));
    noteops::set_note_lyric(t, 5, "ka");  // past the end: nothing
    EXPECT_EQ(t.notes.size(), 1u);
}

TEST(NoteOps, TransposeStaysWithinC0ToC8) {
    TrackData t = project_with({note_at(0, 480, "a", 107), note_at(480, 480, "b", 60)}).tracks[0];
    TrackData before = t;
    // All or nothing: 107 + 2 passes the top of 108, so the note at 60 must not move either.
    EXPECT_FALSE(noteops::transpose_notes(t, {0, 1}, 2));
    EXPECT_EQ(t, before);
    EXPECT_FALSE(noteops::transpose_notes(t, {0, 1}, NAN));
    EXPECT_FALSE(noteops::transpose_notes(t, {}, 1));
    EXPECT_TRUE(noteops::transpose_notes(t, {0, 1}, 1));
    EXPECT_EQ(t.notes[0].pitch, 108);
    EXPECT_EQ(t.notes[1].pitch, 61);
    EXPECT_TRUE(noteops::transpose_notes(t, {1}, -0.5));
    EXPECT_EQ(t.notes[1].pitch, 60.5);
    // 60.5 - 49 = 11.5, just under C0 at 12.
    EXPECT_FALSE(noteops::transpose_notes(t, {1}, -49));
}

}  // namespace
