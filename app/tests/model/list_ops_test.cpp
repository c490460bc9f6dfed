/*
 * Checks small functions that turn notes, syllables, groups and selections into lists. The cases
 * centre on what such a list keeps: its order, its duplicates, and what happens to indices out of
 * range, NaN values and rows that no longer match. Several results are pointers into the input,
 * which the tests compare by address, so the input must outlive them and must not be reallocated.
 */
#include "model/list_ops.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/notes_for_tests.h"

namespace {

using namespace model_test;

TEST(ModelListOps, EmptyInputsGiveEmptyResults) {
    EXPECT_TRUE(phoneme_vowel_positions({}).empty());
    EXPECT_TRUE(phoneme_names({}, 0, 0).empty());
    EXPECT_TRUE(filter_valid_note_indices({}, {}).empty());
    EXPECT_TRUE(collect_selection({}).empty());
    EXPECT_TRUE(collect_unflagged_notes({}, {}).empty());
    EXPECT_TRUE(collect_note_times({}, TempoMap()).empty());
    EXPECT_TRUE(syllable_consonant_names({}).empty());
    EXPECT_TRUE(collect_phoneme_tokens("").empty());
    EXPECT_TRUE(collect_group_spans(TrackData{}).empty());
    EXPECT_TRUE(collect_rebased_engine_notes({}, 1.0).empty());
}

TEST(ModelListOps, VowelPositionsAndBareSyllables) {
    std::vector<PhoneEntry> entries = {{false, "m"}, {true, "a"}, {false, "n"}, {true, "i"}};
    std::vector<size_t> positions = phoneme_vowel_positions(entries);
    EXPECT_EQ(positions, (std::vector<size_t>{1, 3}));
    EXPECT_TRUE(phoneme_vowel_positions({{false, "k"}, {false, "t"}}).empty());
    // The range is half open: positions 1 and 2 are taken and 3 is not.
    EXPECT_EQ(phoneme_names(entries, 1, 3), (std::vector<std::string>{"a", "n"}));
    std::vector<SylData> syls = syllables_for_vowels(positions, entries);
    ASSERT_EQ(syls.size(), 2u);
    // Syllables built from vowel positions carry the vowel alone; the "m" and "n" around it are
    // not attached.
    EXPECT_EQ(syls[0], (SylData{{}, "a", {}, false}));
    EXPECT_EQ(syls[1], (SylData{{}, "i", {}, false}));
}

TEST(ModelListOps, IndexFiltersAndSelection) {
    std::vector<NoteData> notes(6);
    // Six notes make 5 the last valid index, so 9 is dropped. The order given and the repeated 5
    // are kept, unlike for a selection, which comes back in ascending order.
    EXPECT_EQ(filter_valid_note_indices({5, 1, 5, 9}, notes), (std::vector<size_t>{5, 1, 5}));
    TrackData track;
    track.notes.resize(5);
    NoteSelection selection = {7, 0, 4};
    EXPECT_EQ(collect_selected_indices_below(selection, track), (std::vector<size_t>{0, 4}));
    EXPECT_EQ(collect_selection(selection), (std::vector<size_t>{0, 4, 7}));
}

TEST(ModelListOps, UnflaggedNotes) {
    std::vector<NoteData> notes = {note_at(0, 1), note_at(1, 1), note_at(2, 1)};
    // A true flag drops the note at the same position, so the flags run parallel to the notes.
    std::vector<const NoteData*> kept = collect_unflagged_notes(notes, {false, true, false});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], &notes[0]);
    EXPECT_EQ(kept[1], &notes[2]);
    EXPECT_TRUE(collect_unflagged_notes(notes, {true, true, true}).empty());
}

TEST(ModelListOps, NoteTimesKeepNonZeroStrengths) {
    std::vector<NoteData> notes = {note_at(0, 480), note_at(480, 480), note_at(960, 480), note_at(1440, 480)};
    notes[0].style.strength = 0.5;
    notes[1].style.strength = 0.0;
    notes[2].style.strength = -0.0;
    notes[3].style.strength = -0.5;
    // Both ends are moved 0.06 s earlier: the first note runs from 0 to 0.5 s and gives -0.06 to
    // 0.44. The start may go below zero and is not clamped. Strengths 0.0 and -0.0 compare equal
    // to zero and are left out.
    std::vector<NoteStrengthSpan> spans = collect_note_times(notes, TempoMap());
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[0].start, -0.06);
    EXPECT_DOUBLE_EQ(spans[0].end, 0.44);
    EXPECT_EQ(spans[0].strength, 0.5);
    EXPECT_DOUBLE_EQ(spans[1].start, 1.44);
    EXPECT_EQ(spans[1].strength, -0.5);
    // NaN compares unequal to zero, so this note now counts as having a strength and adds a third
    // span.
    notes[1].style.strength = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(collect_note_times(notes, TempoMap()).size(), 3u);
}

TEST(ModelListOps, ConsonantIterationAndRows) {
    // The walk goes syllable by syllable, opening consonants before closing ones, and passes over
    // syllables without any, such as the last one here.
    std::vector<SylData> syls = {{{"s", "t"}, "a", {"n"}, false}, {{}, "i", {"k"}, false}, {{}, "o", {}, false}};
    SyllableConsonantCursor cursor{&syls};
    std::vector<std::string> seen;
    while (auto name = next_syllable_consonant(cursor)) seen.push_back(*name);
    EXPECT_EQ(seen, (std::vector<std::string>{"s", "t", "n", "k"}));
    // An exhausted cursor stays exhausted, so asking again is harmless.
    EXPECT_FALSE(next_syllable_consonant(cursor).has_value());
    EXPECT_EQ(syllable_consonant_names(syls), seen);

    NoteData note;
    note.syls = syls;
    // A stored row is used only if both its position and its name match. "s" keeps 2.0 and 0.5,
    // while "n" and "k" lie past the end of the list and get the neutral 1.0.
    note.style.phonemes = {{"s", 2.0, 0.5}, {"x", 3.0, 3.0}};
    std::vector<PhAdj> rows = collect_ph_adj_defaults(seen, 0, note);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (PhAdj{"s", 2.0, 0.5}));
    EXPECT_EQ(rows[1], (PhAdj{"t", 1.0, 1.0}));  // row "x" does not match "t"
    EXPECT_EQ(rows[3], (PhAdj{"k", 1.0, 1.0}));
}

TEST(ModelListOps, ConsonantAdjustPairs) {
    NoteData note;
    note.style.phonemes = {{"s", 2.0, 0.5}};
    // Each stored factor is divided by the matching argument: 2.0 / 1.6 is 1.25. The divisor 0.0
    // is treated as 0.05, so 0.5 becomes 10 instead of infinity.
    auto pairs = consonant_adjust_pairs({"s"}, 0, note, 1.6, 0.0);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_DOUBLE_EQ(pairs[0].first, 1.25);
    EXPECT_DOUBLE_EQ(pairs[0].second, 10.0);
    pairs = consonant_adjust_pairs({"t"}, 0, note, 1.6, 0.0);
    EXPECT_DOUBLE_EQ(pairs[0].first, 0.625);
    EXPECT_DOUBLE_EQ(pairs[0].second, 20.0);
    // the running position selects the row
    pairs = consonant_adjust_pairs({"k", "s"}, 0, note, 1.0, 1.0);
    // "s" now stands at position 1, where the note has no row, so the row for "s" at position 0 is
    // not used.
    EXPECT_EQ(pairs[1], (std::pair<double, double>{1.0, 1.0}));
}

TEST(ModelListOps, VowelLengthFactors) {
    NoteData note;
    note.syls = {{{}, "a", {}, false}, {{}, "i", {}, false}, {{}, "u", {}, false}};
    note.style.vowels = {{"a", 0.0, 1.0}, {"x", 3.0, 1.0}};
    // The stored 0.0 is raised to 0.05, so a vowel cannot vanish. "x" does not match "i", and "u"
    // has no row, so both give 1.0. With the last argument true, the row for "a" is ignored.
    EXPECT_EQ(vowel_length_factors(0, 3, note, false), (std::vector<double>{0.05, 1.0, 1.0}));
    EXPECT_EQ(vowel_length_factors(0, 1, note, true), (std::vector<double>{1.0}));
}

TEST(ModelListOps, PhonemeTokensSplitAtUnicodeWhiteSpace) {
    EXPECT_EQ(collect_phoneme_tokens("  s  t\u3000a "), (std::vector<std::string>{"s", "t", "a"}));
    // The separators are multi-byte in UTF-8, so a test of single bytes would miss them. An escape
    // takes exactly four hex digits, which makes the "a" after it a token of its own.
    EXPECT_EQ(collect_phoneme_tokens("k\u00a0a\tn\n"), (std::vector<std::string>{"k", "a", "n"}));
    EXPECT_TRUE(collect_phoneme_tokens(" \u2003 ").empty());
}

TEST(ModelListOps, GroupSpansAndRetainedGroups) {
    TrackData track;
    track.groups = {{1, "Group 1", Expr{}}, {2, "Group 2", Expr{}}, {3, "Group 3", Expr{}}};
    track.notes = {note_at(960, 0), note_at(100, 50), note_at(400, 20)};
    track.notes[0].group = 3;
    track.notes[1].group = 1;
    track.notes[2].group = 1;
    // Group 1 spans from its earliest start, 100, to its latest end, 400 + 20 = 420, gap included.
    // Group 2 has no notes and gives no span, and the zero-length note of group 3 gives one whose
    // ends are equal.
    std::vector<GroupSpan> spans = collect_group_spans(track);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 100.0);
    EXPECT_EQ(spans[0].end, 420.0);
    EXPECT_EQ(spans[0].expr, &track.groups[0].expr);
    EXPECT_EQ(spans[1].start, 960.0);
    EXPECT_EQ(spans[1].end, 960.0);
    // a NaN member is ignored on both sides
    track.notes[1].tick = std::numeric_limits<double>::quiet_NaN();
    spans = collect_group_spans(track);
    EXPECT_EQ(spans[0].start, 400.0);
    EXPECT_EQ(spans[0].end, 420.0);

    std::vector<Group> groups = track.groups;
    // The ids are given as 3, 1, but the groups keep their stored order.
    retain_used_groups(groups, {3, 1});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, 1u);
    EXPECT_EQ(groups[1].id, 3u);
    retain_used_groups(groups, {});
    EXPECT_TRUE(groups.empty());
}

TEST(ModelListOps, RollItemsOfAGroup) {
    std::vector<NoteData> notes = {note_at(0, 1), note_at(1, 1), note_at(2, 1)};
    notes[0].group = 2;
    notes[2].group = 2;
    // Membership goes by the id alone; the name "g" plays no part.
    std::vector<const NoteData*> items = collect_roll_items(notes, Group{2, "g", {}});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], &notes[2]);
    EXPECT_TRUE(collect_roll_items(notes, Group{5, "g", {}}).empty());
}

TEST(ModelListOps, RebasedEngineNotes) {
    EngineNote a;
    a.start = 10.0;
    a.pitch_curve = Curve{{0.0, 0.1}, {5.0, 6.0}};
    EngineNote b = a;
    b.start = 10.5;
    std::vector<EngineNote> out = collect_rebased_engine_notes({a, b}, 9.7);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].start, 0.3, 1e-12);
    EXPECT_NEAR(out[1].start, 0.8, 1e-12);
    // The curve's times are not moved along with the start, so it must come through unchanged.
    EXPECT_EQ(out[0].pitch_curve, a.pitch_curve);
    // An origin later than the note gives a negative start, which is kept and not clamped to zero.
    EXPECT_EQ(collect_rebased_engine_notes({a}, 11.0)[0].start, -1.0);
}

}  // namespace
