/*
 * Checks how the notes of a track become the flat, time-ordered list of notes to be sung. Overlap
 * flags come first, since flagged notes are left out of the list; the later tests follow what
 * remains through timing offsets, continuation notes, the split into syllables and the style
 * overrides. A note's result can depend on the one before it, through its end time, vowel and
 * coda, so many cases use two or three notes in a row. At 120 bpm, 960 ticks are one second.
 */
#include "model/engine_notes.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/notes_for_tests.h"

namespace {

using namespace model_test;

// An overlap marks both notes of the pair, and an end that equals the next start does not count.
TEST(ModelEngineNotes, OverlapFlags) {
    // second starts one tick before the first ends; the third only touches
    std::vector<NoteData> notes = {sung(0, 480, {}), sung(479, 481, {}), sung(960, 480, {})};
    EXPECT_EQ(note_overlap_flags(notes), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(note_overlap_flags({}).empty());
    // stored order is kept in the result, and a long note covers several
    notes = {sung(1000, 10, {}), sung(0, 2000, {}), sung(3000, 10, {}), sung(500, 10, {})};
    EXPECT_EQ(note_overlap_flags(notes), (std::vector<bool>{true, true, false, true}));
    // equal starts overlap, a zero-length note inside a note is covered
    notes = {sung(0, 100, {}), sung(0, 100, {}), sung(300, 0, {}), sung(250, 100, {})};
    EXPECT_EQ(note_overlap_flags(notes), (std::vector<bool>{true, true, true, true}));
}

TEST(ModelEngineNotes, OverlapFlagsWithNanLength) {
    // Comparisons with NaN are false, so a note with a NaN length can cover nothing and one with a
    // NaN tick takes part in no overlap. The note at 150 has a valid start inside 100..200, which
    // flags both of them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // a NaN length covers no time; a note lying under an earlier one is still flagged
    std::vector<NoteData> notes = {sung(0, nan, {}), sung(10, 10, {}), sung(100, 100, {}), sung(150, nan, {})};
    EXPECT_EQ(note_overlap_flags(notes), (std::vector<bool>{false, false, true, true}));
    notes = {sung(nan, 10, {}), sung(0, 10, {})};
    EXPECT_EQ(note_overlap_flags(notes), (std::vector<bool>{false, false}));
}

TEST(ModelEngineNotes, OverlapFlagsMatchThePairwiseRule) {
    std::vector<NoteData> notes;
    // A fixed starting state gives the same number sequence on each run. Ticks stay below 2000 and
    // lengths below 100, so 300 notes give overlaps, gaps and equal starts.
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 2000);
    };
    for (int i = 0; i < 300; ++i) notes.push_back(sung(next(), next() / 20.0, {}));
    std::vector<bool> expected(notes.size(), false);
    for (size_t a = 0; a < notes.size(); ++a) {
        for (size_t b = 0; b < notes.size(); ++b) {
            if (a == b) continue;
            // Equal ticks are ordered by index, so one note of each pair counts as the earlier,
            // and only its length decides whether they overlap.
            const bool a_first = notes[a].tick < notes[b].tick || (notes[a].tick == notes[b].tick && a < b);
            if (a_first && notes[b].tick < notes[a].tick + notes[a].len) expected[a] = expected[b] = true;
        }
    }
    EXPECT_EQ(note_overlap_flags(notes), expected);
}

// Both notes of an overlapping pair are dropped, not just the later one; a single tick in common
// is enough.
TEST(ModelEngineNotes, OverlappingNotesAreNotSung) {
    Project p =
        with_notes({sung(0, 480, {syl({}, "a")}), sung(479, 481, {syl({}, "i")}), sung(960, 480, {syl({}, "u")})});
    std::vector<EngineNote> out = build_track_engine_notes(p, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].vowel, "u");
    EXPECT_EQ(overlapping_notes(p, 0), (std::vector<bool>{true, true, false}));
}

TEST(ModelEngineNotes, FieldsOfAPlainNote) {
    Project p = with_notes({sung(480, 480, {syl({"k"}, "a", {"n", "t"})})});
    p.key_shift = 2;
    p.pitch_shift = 50;
    std::vector<EngineNote> out = build_track_engine_notes(p, 0);
    ASSERT_EQ(out.size(), 1u);
    const EngineNote& e = out[0];
    // The note's 60 plus 2 semitones of key shift plus 50 cents gives 62.5.
    EXPECT_DOUBLE_EQ(e.pitch, 62.5);
    EXPECT_DOUBLE_EQ(e.start, 0.5);
    EXPECT_DOUBLE_EQ(e.dur, 0.5);
    EXPECT_EQ(e.vowel, "a");
    EXPECT_EQ(e.consonant, "k");
    EXPECT_EQ(e.coda, "n t");
    EXPECT_EQ(e.lyric, "la");
    EXPECT_EQ(e.velocity, 1.0);
    EXPECT_TRUE(e.vibrato);
    EXPECT_TRUE(e.onset_adj.empty());
    EXPECT_TRUE(e.coda_adj.empty());
    // Style values that were not set stay absent instead of turning into zeros.
    EXPECT_FALSE(e.glide_in || e.glide_out || e.overshoot || e.vib_start || e.vib_rate);
}

// The empty note has its own vowel "o" at the very tick where the "+" starts. Had it updated the
// running vowel, the "+" would sing "o".
TEST(ModelEngineNotes, ZeroLengthNoteChangesNothing) {
    NoteData zero = sung(480, 0, {syl({}, "o")});
    NoteData plus = sung(480, 480, {}, "+");
    Project p = with_notes({sung(0, 480, {syl({}, "a", {"n"})}), zero, plus});
    std::vector<EngineNote> out = build_track_engine_notes(p, 0);
    // the "+" still continues "a": the zero-length note left the running values alone
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].vowel, "a");
}

// An offset moves only the start; the end stays, so the length absorbs the shift. Here 0.5 - 0.2 =
// 0.3 s is held at the previous end, 0.45 s, and 1.0 - 0.45 leaves 0.55 s.
TEST(ModelEngineNotes, Offsets) {
    // previous note ends at 0.45 s, the next starts at 0.5 s with -200 ms
    NoteData first = sung(0, 432, {syl({}, "a")});
    NoteData second = sung(480, 480, {syl({}, "i")});
    second.style.offset_ms = -200;
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({first, second}), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[1].start, 0.45);
    EXPECT_DOUBLE_EQ(out[1].dur, 0.55);

    NoteData late = sung(0, 96, {syl({}, "a")});  // 100 ms
    // A late start is limited so that 20 ms of the note remain: the end at 0.1 s minus 0.02 s is
    // 0.08 s.
    late.style.offset_ms = 500;
    out = build_track_engine_notes(with_notes({late}), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].start, 0.08);
    EXPECT_NEAR(out[0].dur, 0.02, 1e-15);

    NoteData early = sung(96, 96, {syl({}, "a")});
    early.style.offset_ms = -500;
    out = build_track_engine_notes(with_notes({early}), 0);
    EXPECT_DOUBLE_EQ(out[0].start, 0.0);  // never before the end of the previous note (0 at first)
}

// The closing consonant belongs at the end of the held sound, so it moves with its adjustment from
// the first note to the "+". Spaces around the sign are ignored when it is recognised, but the
// lyric is passed on unchanged.
TEST(ModelEngineNotes, ContinuationTakesOverTheCoda) {
    NoteData first = sung(0, 480, {syl({"k"}, "a", {"n"})});
    first.style.phonemes = {{"k", 1, 1}, {"n", 2, 1}};
    NoteData plus = sung(480, 480, {}, " + ");
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({first, plus}), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].coda.has_value());
    EXPECT_TRUE(out[0].coda_adj.empty());
    EXPECT_EQ(out[1].vowel, "a");
    EXPECT_FALSE(out[1].consonant.has_value());
    EXPECT_EQ(out[1].coda, "n");
    EXPECT_EQ(out[1].lyric, " + ");
    EXPECT_EQ(out[1].coda_adj, (std::vector<std::pair<double, double>>{{2.0, 1.0}}));
    EXPECT_DOUBLE_EQ(out[1].start, 0.5);
}

TEST(ModelEngineNotes, ContinuationThatDoesNotFollowIsSkipped) {
    // A gap of even one tick breaks the continuation. The "+" is then skipped, and the first note
    // must keep its coda, since nothing follows to take it over.
    for (double gap : {1.0, 5.0}) {
        Project p = with_notes({sung(0, 480, {syl({"k"}, "a", {"n"})}), sung(480 + gap, 480, {}, "+")});
        std::vector<EngineNote> out = build_track_engine_notes(p, 0);
        ASSERT_EQ(out.size(), 1u) << gap;
        EXPECT_EQ(out[0].coda, "n");
    }
    // A continuation at the very start has no vowel to hold and gives no note.
    EXPECT_TRUE(build_track_engine_notes(with_notes({sung(0, 480, {}, "-")}), 0).empty());
    // a rest clears the previous vowel
    Project p = with_notes({sung(0, 480, {syl({}, "a")}), sung(480, 480, {}, "R"), sung(960, 480, {}, "+~")});
    EXPECT_EQ(build_track_engine_notes(p, 0).size(), 1u);
}

// The overload that fills a given list must leave nothing of its former content. Adjustments,
// curves or style values from the busy project would show up in the plain one if a reused entry
// were not fully reset.
TEST(ModelEngineNotes, ReusedListGivesTheSameNotes) {
    NoteData first = sung(0, 480, {syl({"k"}, "a", {"n"})});
    first.style.phonemes = {{"k", 1, 1}, {"n", 2, 1}};
    first.pitch_curve = Curve{{0.0, 0.1}, {5.0, -5.0}};
    NoteData styled = sung(960, 960, {syl({}, "a"), syl({"s"}, "i"), syl({}, "u")});
    styled.style.glide_in_ms = 80;
    styled.style.glide_out_ms = 120;
    styled.style.vib_rate_hz = 5.5;
    const Project busy = with_notes({first, sung(480, 480, {}, "+"), styled});
    const Project plain = with_notes({sung(0, 480, {syl({}, "a")}), sung(480, 480, {syl({"s"}, "i")})});
    std::vector<NoteData> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(sung(480.0 * i, 480, {syl({"t"}, "o", {"k"})}));
    const Project many = with_notes(ten);
    // Longer, shorter and differently filled lists before each call.
    std::vector<EngineNote> out;
    // The order makes the list shrink from five notes to two, grow to ten and shrink again, and
    // ends with the same project twice.
    for (const Project* p : {&busy, &plain, &many, &busy, &plain, &plain}) {
        build_track_engine_notes(*p, 0, out);
        EXPECT_EQ(out, build_track_engine_notes(*p, 0));
    }
}

// The vowel lengths are weights, not seconds: 2 and 1 split the one-second note into 2/3 and 1/3.
TEST(ModelEngineNotes, SyllableSharesFollowVowelLengths) {
    NoteData n = sung(0, 960, {syl({}, "a"), syl({}, "i")});  // 1 s
    n.style.vowels = {{"a", 2, 1}, {"i", 1, 1}};
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({n}), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0].dur, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(out[1].start, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(out[1].dur, 1.0 / 3.0);

    // The entry "x" does not match the vowel "a", so that syllable falls back to weight 1. The
    // weights are then 1 and 0.05, and the floor keeps the second syllable from vanishing.
    n.style.vowels = {{"x", 2, 1}, {"i", 0, 1}};  // mismatch is absent; len 0 counts 0.05
    out = build_track_engine_notes(with_notes({n}), 0);
    EXPECT_DOUBLE_EQ(out[0].dur, 1.0 / 1.05);
    EXPECT_DOUBLE_EQ(out[1].dur, 0.05 / 1.05);
}

TEST(ModelEngineNotes, VowelStrengthHalvesVelocityAndScalesConsonants) {
    NoteData n = sung(0, 480, {syl({"s", "t"}, "a")});
    n.velocity = 0.8;
    n.style.vowels = {{"a", 1, 0.5}};
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({n}), 0);
    ASSERT_EQ(out.size(), 1u);
    // 0.8 * 0.5 = 0.4. Both onset consonants get the inverse, 1 / 0.5 = 2, as their strength, so
    // the weaker vowel does not weaken them too.
    EXPECT_DOUBLE_EQ(out[0].velocity, 0.4);
    EXPECT_EQ(out[0].onset_adj, (std::vector<std::pair<double, double>>{{1, 2}, {1, 2}}));
    n.style.vowels = {{"a", 1, 0.0}};
    out = build_track_engine_notes(with_notes({n}), 0);
    // A strength of 0 is raised to 0.05, so the velocity does not reach zero.
    EXPECT_DOUBLE_EQ(out[0].velocity, 0.05 * 0.8);
}

TEST(ModelEngineNotes, ConsonantAdjustmentsAreNumberedAcrossTheNote) {
    NoteData n = sung(0, 960, {syl({"k"}, "a", {"n"}), syl({"t"}, "i")});
    // The entries run through the whole note in sung order: "k" and "n" belong to the first
    // syllable and "t" to the second. Pairs of 1 and 1 change nothing, so the first syllable's
    // lists stay empty.
    n.style.phonemes = {{"k", 1, 1}, {"n", 1, 1}, {"t", 3, 0.5}};
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({n}), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].onset_adj.empty());
    EXPECT_TRUE(out[0].coda_adj.empty());
    EXPECT_EQ(out[1].onset_adj, (std::vector<std::pair<double, double>>{{3, 0.5}}));
}

// Glide-in and overshoot go to the first syllable only and glide-out to the last only, because the
// joins inside a note are not its edges. Vibrato settings go to each syllable. Milliseconds become
// seconds, while cents and hertz pass unchanged.
TEST(ModelEngineNotes, StyleOverridesByPosition) {
    NoteData n = sung(0, 960, {syl({}, "a"), syl({}, "i"), syl({}, "u")});
    n.style.glide_in_ms = 80;
    n.style.glide_out_ms = 120;
    n.style.overshoot_cents = 30;
    n.style.vib_start_ms = 250;
    n.style.vib_rate_hz = 5.5;
    n.style.vib_depth_cents = 40;
    n.style.vib_fade_in_ms = 100;
    n.style.vib_fade_out_ms = 50;
    n.vibrato = false;
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({n}), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(*out[0].glide_in, 0.08);
    EXPECT_EQ(*out[0].overshoot, 30.0);
    EXPECT_FALSE(out[1].glide_in || out[2].glide_in || out[1].overshoot || out[2].overshoot);
    EXPECT_FALSE(out[0].glide_out || out[1].glide_out);
    EXPECT_DOUBLE_EQ(*out[2].glide_out, 0.12);
    for (const EngineNote& e : out) {
        EXPECT_DOUBLE_EQ(*e.vib_start, 0.25);
        EXPECT_EQ(*e.vib_rate, 5.5);
        EXPECT_EQ(*e.vib_depth, 40.0);
        EXPECT_DOUBLE_EQ(*e.vib_fade_in, 0.1);
        EXPECT_DOUBLE_EQ(*e.vib_fade_out, 0.05);
        EXPECT_FALSE(e.vibrato);
        EXPECT_EQ(e.lyric, "la");
    }
}

// Curve times count from the start of the syllable. The second one begins 0.5 s into the note, so
// its times are lowered by 0.5, and the point before its start is kept with a negative time.
TEST(ModelEngineNotes, CurvesCountFromTheSyllableStart) {
    NoteData n = sung(480, 960, {syl({}, "a"), syl({}, "i")});
    n.pitch_curve = Curve{{0.0, 0.5, 0.9}, {10, 20, 30}};
    std::vector<EngineNote> out = build_track_engine_notes(with_notes({n}), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].pitch_curve->t, (std::vector<double>{0.0, 0.5, 0.9}));
    EXPECT_EQ(out[1].pitch_curve->t, (std::vector<double>{-0.5, 0.0, 0.9 - 0.5}));
    EXPECT_EQ(out[1].pitch_curve->c, n.pitch_curve->c);
    EXPECT_FALSE(out[1].pitch_delta.has_value());
}

// Notes are stored in any order but sung by time; a track without notes gives an empty list.
TEST(ModelEngineNotes, OutputInTimeOrder) {
    Project p = with_notes({sung(960, 480, {syl({}, "u")}), sung(0, 480, {syl({}, "a")})});
    std::vector<EngineNote> out = build_track_engine_notes(p, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].vowel, "a");
    EXPECT_EQ(out[1].vowel, "u");
    EXPECT_TRUE(build_track_engine_notes(Project::new_default(), 0).empty());
}

}  // namespace
