// The undo history's memory: unchanged tracks are shared between stored
// states, the history stays within its byte budget, and sharing never changes
// what undo and redo restore.
#include "shell/undo.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

namespace {

// Bytes the process has taken from the allocator (heap and mapped blocks).
size_t allocated_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A song of `tracks` tracks of `notes` sung notes each.
Project song_of(size_t tracks, size_t notes) {
    Project p = Project::new_default();
    p.tracks.clear();
    for (size_t t = 0; t < tracks; ++t) {
        TrackData track = TrackData::new_default("Track " + std::to_string(t + 1));
        track.notes.reserve(notes);
        for (size_t n = 0; n < notes; ++n) {
            NoteData note;
            note.tick = static_cast<double>(n) * 480.0;
            note.len = 480.0;
            note.pitch = 60.0 + static_cast<double>(n % 12);
            note.lyric = "la";
            note.syls = {SylData{{"l"}, "a", {}, false}};
            track.notes.push_back(std::move(note));
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

size_t project_track_bytes(const Project& p) {
    size_t n = 0;
    for (const TrackData& t : p.tracks) n += track_heap_bytes(t);
    return n;
}

TEST(UndoMemory, OneNoteEditsOfALargeSongStayNearOneCopy) {
    // 200 tracks of 2,000 notes: each edit moves one note of another track.
    Project song = song_of(200, 2000);
    size_t one_copy = 0;
    {
        const size_t before = allocated_bytes();
        const Project copy = song;
        one_copy = allocated_bytes() - before;
    }
    // A sanitizer's allocator keeps its own books (mallinfo2 then reports
    // nothing); the history's own count below holds all the same.
    const bool measured = one_copy > 0;
    if (measured) {  // the song is large enough to matter
        ASSERT_GT(one_copy, size_t{100} << 20);
    }
    UndoHistory h;
    const size_t base = allocated_bytes();
    for (size_t i = 0; i < 200; ++i) {
        h.push(song);
        song.tracks[i].notes[i].pitch += 1.0;
        // Stop at the first edit beyond the bound rather than run out of memory.
        if (measured) {
            ASSERT_LE(allocated_bytes() - base, 3 * one_copy) << "after " << i + 1 << " edits";
        }
    }
    EXPECT_EQ(h.undo.size(), 200u);
    // The history's own count agrees: the first state's tracks plus one track per edit.
    EXPECT_LE(h.bytes(), 3 * project_track_bytes(song));
    EXPECT_GE(h.bytes(), project_track_bytes(song));
}

TEST(UndoMemory, OldestStatesGoBeyondTheByteBudget) {
    Project song = song_of(1, 500);
    const size_t track = track_heap_bytes(song.tracks[0]);
    UndoHistory h;
    h.byte_budget = 10 * track + track / 2;
    for (int i = 0; i < 50; ++i) {
        h.push(song);
        song.key_shift = i + 1;
        song.tracks[0].notes[static_cast<size_t>(i)].pitch += 1.0;  // every state holds a track of its own
        EXPECT_LE(h.bytes(), h.byte_budget) << i;
    }
    ASSERT_EQ(h.undo.size(), 10u);
    // The newest states stay: the last one is the state before the last edit.
    EXPECT_EQ(h.undo.back().project().key_shift, 49);
    EXPECT_EQ(h.undo.front().project().key_shift, 40);

    // A single state over the budget is kept all the same: the last edit can be undone.
    h.byte_budget = track / 2;
    h.push(song);
    ASSERT_EQ(h.undo.size(), 1u);
    EXPECT_EQ(h.undo.back().project().key_shift, 50);
    EXPECT_EQ(kUndoByteBudget, size_t{1} << 30);
}

TEST(UndoMemory, SharedTracksRestoreEveryStateExactly) {
    // Edits of one note, a track added, removed and moved, the tempo changed:
    // undo walks back through every state and redo forward again.
    Project song = song_of(4, 20);
    std::vector<Project> states;
    UndoHistory h;
    auto edit = [&](auto&& change) {
        h.push(song);
        states.push_back(song);
        change(song);
    };
    edit([](Project& p) { p.tracks[1].notes[3].lyric = "lo"; });
    edit([](Project& p) { p.tracks.insert(p.tracks.begin() + 1, TrackData::new_default("New")); });
    edit([](Project& p) { p.tracks[3].notes.pop_back(); });
    edit([](Project& p) { std::swap(p.tracks[0], p.tracks[1]); });
    edit([](Project& p) { p.tracks.erase(p.tracks.begin() + 2); });
    edit([](Project& p) {
        p.tempos[0].bpm = 90.0;
        p.loop_range = std::pair{0.0, 960.0};
    });
    edit([](Project& p) { p.tracks[0].volume_db = -3.0; });
    const Project last = song;

    // The unchanged tracks are held once: after the one-note edit of track 1,
    // the next state shares tracks 0, 2 and 3 with the first, and the state
    // after the added track still shares them one place further on.
    ASSERT_EQ(h.undo.size(), states.size());
    EXPECT_EQ(h.undo[1].tracks[0], h.undo[0].tracks[0]);
    EXPECT_NE(h.undo[1].tracks[1], h.undo[0].tracks[1]);
    EXPECT_EQ(h.undo[1].tracks[2], h.undo[0].tracks[2]);
    EXPECT_EQ(h.undo[2].tracks[3], h.undo[1].tracks[2]);
    EXPECT_EQ(h.undo[2].tracks[4], h.undo[0].tracks[3]);

    for (size_t i = states.size(); i-- > 0;) {
        ASSERT_TRUE(h.undo_into(song));
        EXPECT_EQ(song.tracks, states[i].tracks) << i;
        EXPECT_EQ(song.tempos[0].bpm, states[i].tempos[0].bpm) << i;
        EXPECT_EQ(song.loop_range, states[i].loop_range) << i;
    }
    EXPECT_FALSE(h.undo_into(song));
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(h.redo_into(song));
        EXPECT_EQ(song.tracks, states[i].tracks) << i;
    }
    ASSERT_TRUE(h.redo_into(song));
    EXPECT_EQ(song.tracks, last.tracks);
    EXPECT_EQ(song.tempos[0].bpm, 90.0);
    EXPECT_FALSE(h.redo_into(song));
}

TEST(UndoMemory, RewrittenTracksStaySharedAndOthersKeepTheirCopies) {
    Project song = song_of(2, 3);
    song.tracks.push_back(TrackData::new_named("clip", "old/a.wav"));
    UndoHistory h;
    h.push(song);
    song.tracks[0].notes[0].pitch = 70.0;
    h.push(song);
    const auto vocal = h.undo[1].tracks[1];
    h.rewrite_tracks([](TrackData& t) {
        if (!t.audio) return false;
        t.audio = "new/a.wav";
        return true;
    });
    EXPECT_EQ(h.undo[0].project().tracks[2].audio, "new/a.wav");
    EXPECT_EQ(h.undo[1].project().tracks[2].audio, "new/a.wav");
    EXPECT_EQ(h.undo[0].tracks[2], h.undo[1].tracks[2]);  // still one copy
    EXPECT_EQ(h.undo[1].tracks[1], vocal);                // untouched tracks keep theirs
}

}  // namespace
