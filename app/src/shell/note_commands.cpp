// The note clipboard and the edit commands on the selected notes of the
// current track. The note commands proper compare the project with a copy
// taken before them and record an undo entry only when something changed;
// paste, delete, group and ungroup record theirs before they change anything.
// The note clipboard stays inside the program: the system clipboard only hears
// how many notes were copied.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "model/project_file.h"
#include "roll/noteops.h"
#include "shell/app.h"
#include "shell/transport.h"

namespace {

std::string plural(size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// Cases that edit notes here change `project` in place and finish with `commit`. Copy, cut, paste,
// delete, group and ungroup go to their own methods and must not reach `commit` as well, or one
// command would leave two undo entries.
void App::run_note_command(const NoteCommand& command) {
    // A copy of the indices, because Split and Merge replace `selected_notes`.
    const std::vector<size_t> selection(selected_notes.begin(), selected_notes.end());
    const size_t track = current_track;
    // Used by ShiftLyrics only. A default lyric of nothing but white space counts as empty and
    // becomes "a".
    std::string filler(text::trim_white_space(settings.default_lyric));
    // GCC 12 false positive: it takes the copy of an assigned literal for an overlapping one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (filler.empty()) filler = "a";
#pragma GCC diagnostic pop
    // Taken before any case touches the project: `commit` compares against it and pushes it, so
    // undo leads back to the state before the command.
    Project before = project;
    // Points into `project.tracks`, null when the current track index is past the end. Adding or
    // removing tracks while it is in use would leave it dangling.
    TrackData* t = track < project.tracks.size() ? &project.tracks[track] : nullptr;
    auto commit = [&] {
        if (same_song(project, before)) return;
        undo_history.push(before);
        changed = true;
    };

    switch (command.tag) {
        case NoteCommandTag::Split:
            if (!t) return;
            // A split makes one note more, so the limit is checked before anything changes.
            if (const auto refusal = added_notes_refusal(project, 1)) {
                status_text = fmt::format("Not split: {}", *refusal);
                return;
            }
            if (noteops::split_note_at(project, track, command.note, command.tick)) {
                selected_notes.clear();
                commit();
            } else {
                status_text = "Right-click inside a note, away from its edges, to split it there";
            }
            return;
        case NoteCommandTag::Merge: {
            if (!t) return;
            auto [merged, index] = noteops::merge_notes(*t, selection);
            if (!merged) return;
            // Merging changes the note list, so the old indices no longer fit; the selection
            // becomes the one note that merge_notes reports.
            selected_notes = {index};
            commit();
            return;
        }
        case NoteCommandTag::InsertLyrics:
            if (!t) return;
            if (selection.empty())
                status_text = "Select the note to start from (or several notes) first";
            else
                insert_lyrics_dialog = std::string();
            return;
        case NoteCommandTag::ShiftLyrics:
            if (!t) return;
            if (noteops::shift_lyrics(*t, selection, command.forward, filler)) commit();
            return;
        case NoteCommandTag::Transpose:
            if (!t) return;
            // With nothing selected the failure stays silent, since the keyboard message would not
            // be the reason.
            if (noteops::transpose_notes(*t, selection, command.semitones))
                commit();
            else if (!selection.empty())
                status_text = "That would move notes off the keyboard (C0 to C8)";
            return;
        case NoteCommandTag::SnapToGrid: {
            if (!t) return;
            const double g = snap_ticks(snap_index);
            // No grid, nothing to snap to; the divisions below also need a step other than 0.
            if (g == 0.0) return;
            for (size_t i : selection) {
                if (i >= t->notes.size()) continue;
                NoteData& n = t->notes[i];
                // Start and end are rounded separately, and the note keeps at least one grid step.
                // With a step of 120, a note at 130 of length 20 has its start and its end both
                // rounded to 120; the end is then raised to 240, giving a length of 120.
                const double s = std::round(n.tick / g) * g;
                const double e = std::round((n.tick + n.len) / g) * g;
                // std::max would return `e` when it is not a number, hence the separate test.
                const double end = std::isnan(e) ? s + g : std::max(e, s + g);
                const double len = end - s;
                if (!(s == n.tick) || !(len == n.len)) {
                    n.tick = s;
                    n.len = len;
                }
            }
            commit();
            return;
        }
        case NoteCommandTag::ResetDrawnPitch: {
            if (!t) return;
            Lane& pitch = t->curves.lane(LaneKind::Pitch);
            for (size_t i : selection) {
                if (i >= t->notes.size()) continue;
                const NoteData& n = t->notes[i];
                // Clears drawn points over the note and 7.5 ticks to either side, both ends
                // included: a note at 480 of length 240 clears 472.5 to 727.5. That margin can
                // reach into a neighbouring note. Taking min and max keeps the range in order even
                // for a negative length.
                const double a = std::min(n.tick, n.tick + n.len) - 7.5;
                const double b = std::max(n.tick, n.tick + n.len) + 7.5;
                std::erase_if(pitch, [&](const LanePoint& p) { return p.first >= a && p.first <= b; });
            }
            commit();
            return;
        }
        case NoteCommandTag::ResetNoteSettings:
            if (!t) return;
            noteops::clear_note_styles(*t, selection);
            commit();
            return;
        case NoteCommandTag::ResetPhonemes:
            if (!t) return;
            for (size_t i : selection) {
                if (i >= t->notes.size()) continue;
                // Copied out first, so that set_note_lyric is not handed a reference into the very
                // note it changes.
                const std::string lyric = t->notes[i].lyric;
                noteops::set_note_lyric(*t, i, lyric);
            }
            commit();
            return;
        case NoteCommandTag::Copy:
            copy_notes();
            return;
        case NoteCommandTag::Cut:
            cut_notes();
            return;
        case NoteCommandTag::Paste:
            paste_notes();
            return;
        case NoteCommandTag::Delete:
            delete_notes();
            return;
        case NoteCommandTag::SelectAll:
            if (t) select_all_notes();
            return;
        case NoteCommandTag::Group:
            group_notes();
            return;
        case NoteCommandTag::Ungroup:
            ungroup_notes();
            return;
    }
}

// Returns false, with the old clipboard kept, when no selected index names a note of the current
// track.
bool App::copy_notes() {
    if (current_track >= project.tracks.size()) return false;
    const TrackData& t = project.tracks[current_track];
    std::vector<NoteData> copies;
    for (size_t i : selected_notes) {
        if (i < t.notes.size()) copies.push_back(t.notes[i]);
    }
    if (copies.empty()) return false;
    // Ticks are stored relative to the earliest copied note: notes at 960 and 1200 are kept as 0
    // and 240, with 960 remembered in `note_clipboard_from`.
    double origin = INFINITY;
    for (const NoteData& n : copies) {
        if (!std::isnan(n.tick)) origin = std::min(origin, n.tick);
    }
    // Only ticks that are not numbers: nothing to measure from.
    if (origin == INFINITY) origin = 0.0;
    for (NoteData& n : copies) n.tick -= origin;
    note_clipboard = std::move(copies);
    note_clipboard_from = origin;
    // Only marks the system clipboard text as due; it is not written here.
    clipboard_text_pending = true;
    status_text = fmt::format("Copied {} note{}", note_clipboard.size(), plural(note_clipboard.size()));
    return true;
}

void App::cut_notes() {
    // Nothing is deleted unless the copy succeeded. The undo entry comes from delete_notes, and
    // the status is set last to replace the "Copied" text.
    if (!copy_notes()) return;
    const size_t n = note_clipboard.size();
    delete_notes();
    status_text = fmt::format("Cut {} note{}", n, plural(n));
}

void App::paste_notes() {
    if (current_track >= project.tracks.size()) return;
    if (note_clipboard.empty()) {
        status_text = "Nothing to paste: select notes and press Ctrl+C first";
        return;
    }
    const TempoMap tempo = project_tempo_map(project);
    // The cursor is kept in seconds, notes in ticks. With a step of 120 a cursor at tick 500 snaps
    // to 480, so copies stored at 0 and 240 land at 480 and 720.
    double at = std::max(0.0, tempo.seconds_to_ticks(cursor_time));
    const double g = snap_ticks(snap_index);
    if (g != 0.0) at = std::round(at / g) * g;
    // With this setting off, the notes return to the ticks they were copied from, without
    // snapping.
    if (!settings.paste_at_cursor) at = note_clipboard_from;
    // Never more notes than a project file may hold: the song could not be opened again.
    if (const auto refusal = added_notes_refusal(project, note_clipboard.size())) {
        status_text = fmt::format("Not pasted: {}", *refusal);
        return;
    }
    // Pushed after the last early return, so a refused paste leaves no undo entry.
    undo_history.push(project);
    TrackData& t = project.tracks[current_track];
    const size_t first = t.notes.size();
    double end = at;
    for (const NoteData& n : note_clipboard) {
        NoteData copy = n;
        copy.tick += at;
        // The copies start without a group; the value they carry belongs to the track they were
        // copied from.
        copy.group.reset();
        end = std::max(end, copy.tick + copy.len);
        t.notes.push_back(std::move(copy));
    }
    selected_notes.clear();
    // The copies were appended, so their indices run from `first` to the end.
    for (size_t i = first; i < t.notes.size(); ++i) selected_notes.insert(i);
    // The cursor moves to the end of the latest copy, so when pasting at the cursor, repeated
    // pastes follow one another.
    cursor_time = tempo.ticks_to_seconds(end);
    changed = true;
    status_text = fmt::format("Pasted {} note{}", note_clipboard.size(), plural(note_clipboard.size()));
}

void App::select_all_notes() {
    // Cleared before the track check, so a missing track ends with an empty selection.
    selected_notes.clear();
    if (current_track >= project.tracks.size()) return;
    const size_t n = project.tracks[current_track].notes.size();
    for (size_t i = 0; i < n; ++i) selected_notes.insert(i);
}

void App::delete_notes() {
    if (current_track >= project.tracks.size() || selected_notes.empty()) return;
    undo_history.push(project);
    std::vector<NoteData>& notes = project.tracks[current_track].notes;
    // From the highest index down, because each erase shifts the notes behind it. With 1 and 3
    // selected, erasing 1 first would move note 3 to index 2.
    for (auto it = selected_notes.rbegin(); it != selected_notes.rend(); ++it) {
        if (*it < notes.size()) notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    selected_notes.clear();
    changed = true;
}

void App::group_notes() {
    if (current_track >= project.tracks.size()) return;
    if (selected_notes.empty()) {
        status_text = "Select the notes to group first";
        return;
    }
    undo_history.push(project);
    const std::vector<size_t> selection(selected_notes.begin(), selected_notes.end());
    project.tracks[current_track].group_notes(selection);
    changed = true;
    status_text =
        fmt::format("Grouped {} note{}. Drag the group's tab to move it", selection.size(), plural(selection.size()));
}

void App::ungroup_notes() {
    if (current_track >= project.tracks.size()) return;
    // Works on a copy, so the project is still unchanged when it is pushed to the history, and
    // stays so when no selected note was in a group.
    TrackData copy = project.tracks[current_track];
    bool had_group = false;
    for (size_t i : selected_notes) {
        if (i >= copy.notes.size()) continue;
        had_group = had_group || copy.notes[i].group.has_value();
        copy.notes[i].group.reset();
    }
    // Runs after the loop, since a group may lose its last note only at the end. A group that
    // still has unselected notes keeps them.
    copy.remove_empty_groups();
    if (!had_group) {
        status_text = "The selected notes are not in a group";
        return;
    }
    undo_history.push(project);
    project.tracks[current_track] = std::move(copy);
    changed = true;
    status_text = "Ungrouped";
}
