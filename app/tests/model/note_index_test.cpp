#include "model/note_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "model/engine_notes.h"
#include "model/notes_for_tests.h"

namespace {

using namespace model_test;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What a walk over every note finds: the notes whose tick is at most `to` and
// whose end at least `from`, in stored order.
std::vector<size_t> meeting_by_walk(const std::vector<NoteData>& notes, double from, double to) {
    std::vector<size_t> out;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].tick <= to && notes[i].tick + notes[i].len >= from) out.push_back(i);
    return out;
}

TEST(ModelNoteIndex, NotesMeetingARangeAreThoseAWalkFinds) {
    // Out of order, a long note, equal ticks, touching notes, NaN and infinite
    // ticks and lengths, a negative NaN (first in total order).
    const std::vector<NoteData> notes = {
        note_at(960, 480),  note_at(0, 4000),    note_at(480, 480),   note_at(480, 240),   note_at(5000, 10),
        note_at(kNan, 10),  note_at(7000, kNan), note_at(-kInf, 10),  note_at(9000, kInf), note_at(200, 100),
        note_at(-kNan, 50), note_at(6000, 0),    note_at(4000, 1000), note_at(-300, 100)};
    NoteIndex index;
    index.refresh(notes, 1);
    const double ranges[][2] = {{0, 100},   {100, 480},   {1500, 4999},  {4001, 4999}, {5005, 6000},  {6000, 6000},
                                {-kInf, 0}, {9500, kInf}, {-1000, -250}, {10, 5},      {-kInf, kInf}, {8000, 8500}};
    std::vector<size_t> found;
    for (const auto& r : ranges) {
        index.notes_meeting(notes, r[0], r[1], found);
        EXPECT_EQ(found, meeting_by_walk(notes, r[0], r[1])) << r[0] << ".." << r[1];
    }
    // The same for notes stored in tick order (the usual case: no sort).
    std::vector<NoteData> sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const NoteData& a, const NoteData& b) { return numeric::total_order_less(a.tick, b.tick); });
    NoteIndex in_order;
    in_order.refresh(sorted, 1);
    EXPECT_TRUE(in_order.stored_in_order);
    EXPECT_FALSE(index.stored_in_order);
    for (const auto& r : ranges) {
        in_order.notes_meeting(sorted, r[0], r[1], found);
        EXPECT_EQ(found, meeting_by_walk(sorted, r[0], r[1])) << r[0] << ".." << r[1];
    }
    // A NaN bound gives every note (the painters' own tests then decide).
    index.notes_meeting(notes, kNan, 100, found);
    EXPECT_EQ(found.size(), notes.size());
}

TEST(ModelNoteIndex, KeepsOverlapFlagsEndAndPitchRange) {
    std::vector<NoteData> notes = {note_at(1000, 10), note_at(0, 2000), note_at(3000, 10), note_at(500, kNan)};
    notes[1].pitch = 48;
    notes[2].pitch = 72;
    NoteIndex index;
    index.refresh(notes, 7);
    EXPECT_EQ(index.overlap, note_overlap_flags(notes));
    ASSERT_TRUE(index.last_end);
    EXPECT_EQ(*index.last_end, 3010.0);  // the NaN end is passed over
    EXPECT_EQ(index.lowest_pitch, 48.0);
    EXPECT_EQ(index.highest_pitch, 72.0);
    // The next start after a tick, and none after the last.
    EXPECT_EQ(index.next_start_after(notes, 0.5), std::optional<double>(500.0));
    EXPECT_EQ(index.next_start_after(notes, 1000.0), std::optional<double>(3000.0));
    EXPECT_EQ(index.next_start_after(notes, 3000.0), std::nullopt);
    // No notes: no end, nothing meets.
    const std::vector<NoteData> none;
    NoteIndex empty;
    empty.refresh(none, 7);
    EXPECT_FALSE(empty.last_end);
    std::vector<size_t> found{3};
    empty.notes_meeting(none, 0, 100, found);
    EXPECT_TRUE(found.empty());
}

TEST(ModelNoteIndex, KeptWhileTheRevisionAndTheListStay) {
    Project project = with_notes({note_at(0, 480), note_at(480, 480)});
    std::vector<NoteIndex> indices;
    refresh_note_indices(indices, project, 3);
    ASSERT_EQ(indices.size(), 1u);
    EXPECT_TRUE(indices[0].current(project.tracks[0].notes, 3));
    // An edit in place is seen once the revision moves on.
    project.tracks[0].notes[1].tick = 10000;
    refresh_note_indices(indices, project, 3);
    EXPECT_EQ(*indices[0].last_end, 960.0);  // kept: the same revision and list
    refresh_note_indices(indices, project, 4);
    EXPECT_EQ(*indices[0].last_end, 10480.0);
    // A list that grew or was replaced is seen at the same revision.
    project.tracks[0].notes.push_back(note_at(20000, 10));
    refresh_note_indices(indices, project, 4);
    EXPECT_EQ(*indices[0].last_end, 20010.0);
    project.tracks.push_back(project.tracks[0]);
    refresh_note_indices(indices, project, 4);
    ASSERT_EQ(indices.size(), 2u);
    EXPECT_EQ(*indices[1].last_end, 20010.0);
    // Revision 0 is never current: rebuilt on every call.
    project.tracks[0].notes[0].len = 50000;
    refresh_note_indices(indices, project, 0);
    EXPECT_EQ(*indices[0].last_end, 50000.0);
    EXPECT_FALSE(indices[0].current(project.tracks[0].notes, 0));
}

}  // namespace
