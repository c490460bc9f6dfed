/*
 * Exercises the editing operations on a track: grouping notes, working out which part of an audio
 * source a clip plays, trimming clip edges and shifting copied notes. Group edits change the
 * TrackData in place and return whether they did anything, while the clip and shift functions
 * return new values that are compared with hand-worked numbers. Clip positions are in ticks and
 * source offsets in seconds, so those tests pass a default TempoMap to convert between them.
 */
#include "model/track_edits.h"

#include <gtest/gtest.h>

namespace {

// Notes lie end to end at ticks 0, 480, 960 and so on, and start without a group.
TrackData track_with_notes(size_t n) {
    TrackData t;
    for (size_t i = 0; i < n; ++i) {
        NoteData note;
        note.tick = 480.0 * static_cast<double>(i);
        note.len = 480;
        t.notes.push_back(note);
    }
    return t;
}

TEST(ModelTrackEdits, FirstGroupGetsIdOne) {
    TrackData t = track_with_notes(3);
    ASSERT_TRUE(t.group_notes({0, 2}));
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].id, 1u);
    EXPECT_EQ(t.groups[0].name, "Group 1");
    EXPECT_EQ(t.groups[0].expr, Expr{});
    EXPECT_EQ(t.notes[0].group, 1u);
    EXPECT_FALSE(t.notes[1].group.has_value());
    EXPECT_EQ(t.notes[2].group, 1u);
}

// The id follows the largest id in use (4 + 1 = 5), while the name follows the number of groups (2
// + 1 = 3), so the two can differ.
TEST(ModelTrackEdits, NewIdIsLargestPlusOne) {
    TrackData t = track_with_notes(3);
    t.groups = {{1, "Group 1", {}}, {4, "Group 2", {}}};
    t.notes[0].group = 1;
    t.notes[1].group = 4;
    ASSERT_TRUE(t.group_notes({2}));
    EXPECT_EQ(t.groups.back().id, 5u);
    EXPECT_EQ(t.groups.back().name, "Group 3");
}

TEST(ModelTrackEdits, RegroupingTheOnlyGroupDropsItAndReusesTheName) {
    TrackData t = track_with_notes(2);
    t.groups = {{1, "Group 1", {}}};
    t.notes[0].group = 1;
    t.notes[1].group = 1;
    // The new id is taken while the old group still counts, giving 1 + 1 = 2. The old group then
    // has no notes left and goes, which frees the name "Group 1" for the new one.
    ASSERT_TRUE(t.group_notes({0, 1}));
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].id, 2u);
    EXPECT_EQ(t.groups[0].name, "Group 1");
}

TEST(ModelTrackEdits, GroupNamesSkipTakenNumbers) {
    struct Case {
        std::string first, second, expected;
    };
    // Numbering starts at the group count plus one, here 3, and moves up while the name is taken.
    // "Group 2" and "Group 3" therefore give "Group 4", but "A" and "B" leave 3 free.
    for (const Case& c :
         {Case{"Group 2", "Group 3", "Group 4"}, Case{"Group 3", "Group 4", "Group 5"}, Case{"A", "B", "Group 3"}}) {
        TrackData t = track_with_notes(3);
        t.groups = {{1, c.first, {}}, {2, c.second, {}}};
        t.notes[0].group = 1;
        t.notes[1].group = 2;
        ASSERT_TRUE(t.group_notes({2}));
        EXPECT_EQ(t.groups.back().name, c.expected);
    }
}

TEST(ModelTrackEdits, OutOfRangeIndicesChangeNothing) {
    TrackData t = track_with_notes(2);
    // Group 7 has no notes. It must survive the refused calls, which shows that they don't clear
    // out empty groups either.
    t.groups = {{1, "Group 1", {}}, {7, "Unused", {}}};
    t.notes[0].group = 1;
    TrackData before = t;
    EXPECT_FALSE(t.group_notes({2, 9}));
    EXPECT_EQ(t, before);
    EXPECT_FALSE(t.group_notes({}));
    EXPECT_EQ(t, before);
}

TEST(ModelTrackEdits, RemoveEmptyGroups) {
    TrackData t = track_with_notes(2);
    t.groups = {{1, "a", {}}, {2, "b", {}}, {3, "c", {}}};
    t.notes[0].group = 3;
    t.notes[1].group = 1;
    t.remove_empty_groups();
    ASSERT_EQ(t.groups.size(), 2u);
    EXPECT_EQ(t.groups[0].name, "a");
    EXPECT_EQ(t.groups[1].name, "c");
}

TEST(ModelTrackEdits, ClipSourceRange) {
    struct Case {
        double from;
        std::optional<double> to;
        double start, end;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a 10 second source, the start is held within 0 to 10 and the end between the start and
    // 10, so {2, 1} becomes the empty range 2 to 2. A missing end means the end of the source, and
    // NaN counts as not given.
    const Case cases[] = {
        {2, std::nullopt, 2, 10}, {12, std::nullopt, 10, 10}, {2, 1, 2, 2}, {-3, 4, 0, 4}, {nan, nan, 0, 10},
        {1, 20, 1, 10},
    };
    for (const Case& c : cases) {
        AudioSpan span{0, c.from, c.to};
        auto [start, end] = audio_clip_source_range(span, 10.0);
        EXPECT_EQ(start, c.start) << c.from;
        EXPECT_EQ(end, c.end) << c.from;
    }
}

TEST(ModelTrackEdits, ClipEndTime) {
    TempoMap tempo;  // 120 bpm at 480: 960 ticks per second
    // Tick 960 is 1 second, and the clip plays 5 - 2 = 3 seconds, so it ends at 4. In the next two
    // lines a negative or infinite position counts as time 0.
    EXPECT_DOUBLE_EQ(audio_clip_end_time(AudioSpan{960, 2, 5.0}, tempo, 10), 4.0);
    EXPECT_DOUBLE_EQ(audio_clip_end_time(AudioSpan{-100, 2, std::nullopt}, tempo, 10), 8.0);
    EXPECT_DOUBLE_EQ(audio_clip_end_time(AudioSpan{std::numeric_limits<double>::infinity(), 0, 1.0}, tempo, 10), 1.0);
}

TEST(ModelTrackEdits, TrimRightEdge) {
    TempoMap tempo;
    AudioSpan span{0, 2, std::nullopt};
    // Tick 480 is 0.5 seconds after the clip's start, so the source end is 2 + 0.5. Dragging onto
    // the start still leaves 0.05 seconds. Tick 7680 is 8 seconds, which reaches the source's end
    // at 10, and the end is then stored as absent.
    EXPECT_DOUBLE_EQ(*trim_audio_clip_end(span, tempo, 10, 480).to, 2.5);
    EXPECT_DOUBLE_EQ(*trim_audio_clip_end(span, tempo, 10, 0).to, 2.05);
    EXPECT_FALSE(trim_audio_clip_end(span, tempo, 10, 7680).to.has_value());
    EXPECT_FALSE(trim_audio_clip_end(span, tempo, 10, 100000).to.has_value());
    AudioSpan trimmed = trim_audio_clip_end(span, tempo, 10, 480);
    EXPECT_EQ(trimmed.at, 0.0);
    EXPECT_EQ(trimmed.from, 2.0);
}

TEST(ModelTrackEdits, TrimLeftEdge) {
    TempoMap tempo;
    AudioSpan span{960, 0.5, std::nullopt};
    // Only 0.5 seconds of source lie before the clip's start, so the edge stops 480 ticks earlier,
    // at 480, instead of reaching 0.
    AudioSpan moved = trim_audio_clip_start(span, tempo, 10, 0);
    EXPECT_DOUBLE_EQ(moved.at, 480.0);
    EXPECT_DOUBLE_EQ(moved.from, 0.0);
    moved = trim_audio_clip_start(span, tempo, 10, 20000);
    // The right-hand limit leaves 0.05 seconds of the 10 second source.
    EXPECT_DOUBLE_EQ(moved.from, 9.95);
    EXPECT_FALSE(moved.to.has_value());
    moved = trim_audio_clip_start(span, tempo, 10, 1440);
    EXPECT_DOUBLE_EQ(moved.at, 1440.0);
    EXPECT_DOUBLE_EQ(moved.from, 1.0);
}

TEST(ModelTrackEdits, ShiftCopiedNotes) {
    TrackData t = track_with_notes(3);
    t.notes[0].tick = 960;
    t.notes[1].tick = 1440;
    t.notes[2].tick = 1200;
    // Each tick comes out 960 lower, and the notes keep their order in the list even where it
    // isn't time order.
    std::vector<NoteData> shifted = shift_note_ticks(t.notes, 960);
    ASSERT_EQ(shifted.size(), 3u);
    EXPECT_EQ(shifted[0].tick, 0.0);
    EXPECT_EQ(shifted[1].tick, 480.0);
    EXPECT_EQ(shifted[2].tick, 240.0);
    EXPECT_EQ(shifted[1].len, t.notes[1].len);
}

}  // namespace
