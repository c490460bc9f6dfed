// The roll's other gestures: the ruler (play cursor and loop), the keyboard
// column (audition), tuning strokes in the Pitch layer with their cents
// read-out, group tabs (move, rename), and the lyric and phoneme editor.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "model/lyrics.h"
#include "roll/pitchline.h"
#include "roll/roll_frame.h"

void move_group_notes(RollFrame& f, const std::vector<MovedNote>& moved, ImVec2 origin, ImVec2 q);

namespace {

// Strips white space from both ends. For two spaces, "la" and a newline, `a` is 2 and `b` is 3, so
// two characters are kept.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(ws);
    // Text of white space alone gives an empty result. Going on would call `substr` with a start
    // past the end, which throws.
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

}  // namespace

// A set `loop_anchor` is what marks the drag as a loop drag. Shift is read only at the start, so
// releasing it midway does not turn the drag into a cursor move.
void ruler_gestures(RollFrame& f, const ui::Response& ruler) {
    const double snap = f.in.snap_ticks;
    if (ruler.drag_started && f.shift && ruler.press_origin) {
        // One undo step is taken per loop drag, before the range changes; the frames that follow
        // add none.
        f.edit_push();
        f.edit.loop_anchor = round_snap(std::max(0.0, f.coords.tick_at(ruler.press_origin->x)), snap);
    }
    if (f.edit.loop_anchor && ruler.pointer) {
        const double anchor = *f.edit.loop_anchor;
        const double t = round_snap(std::max(0.0, f.coords.tick_at(ruler.pointer->x)), snap);
        auto& range = f.in.project.loop_range;
        // A drag snapped back onto its anchor has no length, so it removes the loop instead of
        // storing an empty one.
        if (t == anchor) {
            if (range) {
                range.reset();
                f.in.edited = true;
            }
        } else {
            // Dragging left works too: anchor 960 and pointer 480 give the range 480 to 960. The
            // comparison below keeps a resting pointer from marking the project edited in each
            // frame.
            const std::pair<double, double> want{std::min(t, anchor), std::max(t, anchor)};
            if (!range || *range != want) {
                range = want;
                f.in.edited = true;
            }
        }
    }
    // The range was already updated for the final position above. Testing the stop first also
    // keeps the release of a loop drag from moving the play cursor.
    if (ruler.drag_stopped) {
        f.edit.loop_anchor.reset();
    } else if (!f.edit.loop_anchor && (ruler.clicked || ruler.dragged) && ruler.pointer) {
        f.in.cursor = f.tempo.ticks_to_seconds(std::max(0.0, f.coords.tick_at(ruler.pointer->x)));
    }
}

void key_audition(RollFrame& f, const ui::Response& keys) {
    // Reacts to the button going down and not to a completed click, so the key sounds without
    // waiting for the release.
    if (keys.hovered && f.primary_went_down && keys.pointer)
        f.edit.audition_pitch = static_cast<uint8_t>(f.coords.row_pitch_at(keys.pointer->y));
}

// Each frame of a drag joins the previous point to the current one, so a fast pointer leaves no
// gaps in the curve.
void tuning_strokes(RollFrame& f, const ui::Response& grid) {
    TrackData* track = f.track();
    if (!track || !f.in.pitch_layer || (f.in.tool != Tool::Pencil && f.in.tool != Tool::Eraser)) return;
    // A plain right-click is caught by `secondary_clicked`, a right-drag by the held button.
    // Either erases even with the Pencil.
    const bool erasing = f.in.tool == Tool::Eraser || grid.secondary_clicked ||
                         ((grid.dragged || grid.drag_started) && f.secondary_held);
    // A click without a drag is a complete stroke of its own, so it needs its undo step and
    // starting point as well.
    const bool begins = grid.drag_started || grid.clicked || grid.secondary_clicked;
    if (begins) {
        f.edit_push();
        // Starts at the press and not at the present pointer, so the distance covered before the
        // drag was recognised is drawn too.
        if (grid.press_origin)
            f.edit.stroke_point = std::pair{std::max(0.0, f.coords.tick_at(grid.press_origin->x)),
                                            f.coords.fractional_pitch_at(grid.press_origin->y)};
        else
            f.edit.stroke_point.reset();
    }
    if ((grid.dragged || grid.clicked || grid.secondary_clicked) && grid.pointer && std::isfinite(grid.pointer->x) &&
        std::isfinite(grid.pointer->y)) {
        const std::pair<double, double> cur{std::max(0.0, f.coords.tick_at(grid.pointer->x)),
                                            f.coords.fractional_pitch_at(grid.pointer->y)};
        // Without an earlier point the stroke shrinks to a single position.
        const std::pair<double, double> prev = f.edit.stroke_point.value_or(cur);
        Lane& curve = track->curves.lane(LaneKind::Pitch);
        const double lo = std::min(prev.first, cur.first), hi = std::max(prev.first, cur.first);
        if (erasing) {
            // The erased band reaches 7.5 ticks past both ends: a move from 100 to 130 removes
            // points from 92.5 to 137.5. The margin lets a click that covers no distance still hit
            // nearby points.
            std::erase_if(curve, [&](const LanePoint& q) { return lo - 7.5 <= q.first && q.first <= hi + 7.5; });
        } else {
            draw_pitch_stroke(curve, f.edit.pitch_line.segments, f.tempo, prev.first, prev.second, cur.first,
                              cur.second);
        }
        f.edit.stroke_point = cur;
        f.in.edited = true;
    }
    if (grid.drag_stopped) f.edit.stroke_point.reset();
}

// Uses the first note in list order that sounds at the pointer's time, skipping overlapping ones;
// between notes nothing is shown.
void paint_cents_readout(RollFrame& f, const ui::Response& grid, ui::Painter& p) {
    TrackData* track = f.track();
    if (!track || !grid.hovered || !grid.pointer) return;
    const ImVec2 at = *grid.pointer;
    const double t = f.coords.tick_at(at.x);
    for (size_t i = 0; i < track->notes.size(); ++i) {
        const NoteData& n = track->notes[i];
        if (i < f.overlap.size() && f.overlap[i]) continue;
        // The end is exclusive, so where two notes touch the later one is measured.
        if (!(n.tick <= t && t < n.tick + n.len)) continue;
        // A pointer at pitch 60.25 over a note of pitch 60 reads "+25 cents".
        const double cents = (f.coords.fractional_pitch_at(at.y) - n.pitch) * 100.0;
        const std::string text = fmt::format("{:+.0f} cents", cents);
        const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Monospace, 11, text);
        p.set_clip(ImRect(f.layout.gx, f.layout.gy, f.layout.gr, f.layout.gb));
        p.text({at.x + 12, at.y - 14 - size.y}, ui::FontFamily::Monospace, 11, ui::colour(ui::Colour::Highlight), text);
        return;
    }
}

void open_editor_at(RollFrame& f, ImVec2 p) {
    TrackData* track = f.track();
    if (!track) return;
    const std::optional<size_t> note = f.note_at(p);
    const std::optional<size_t> label = f.label_at(p);
    InlineEditorState& e = f.edit.editor;
    // The note wins where a label lies over it, so phonemes open only from a label with no note
    // beneath the point.
    if (label && !note && *label < track->notes.size()) {
        e.mode = kEditorPhonemes;
        e.note = *label;
        e.text = note_phoneme_text(track->notes[*label]);
    } else if (note && *note < track->notes.size()) {
        e.mode = kEditorLyric;
        e.note = *note;
        e.text = track->notes[*note].lyric;
    } else {
        return;
    }
    e.focus = true;
}

void open_editor_for_selection(RollFrame& f, bool phonemes) {
    TrackData* track = f.track();
    if (!track || f.edit.editor.mode != kEditorClosed || f.text_focus || f.in.selection.empty()) return;
    // The set is ordered, so with several notes selected the one with the lowest index is edited.
    const size_t n = *f.in.selection.begin();
    if (n >= track->notes.size()) return;
    InlineEditorState& e = f.edit.editor;
    e.mode = phonemes ? kEditorPhonemes : kEditorLyric;
    e.note = n;
    e.text = phonemes ? note_phoneme_text(track->notes[n]) : track->notes[n].lyric;
    e.focus = true;
}

void delete_selection(RollFrame& f) {
    TrackData* track = f.track();
    if (!track || f.edit.editor.mode != kEditorClosed || f.text_focus || f.in.selection.empty()) return;
    f.edit_push();
    // Goes from the highest index down, because erasing shifts all later notes. With 1 and 3
    // selected, removing 1 first would turn 3 into 2, and the second erase would hit the wrong
    // note.
    for (auto it = f.in.selection.rbegin(); it != f.in.selection.rend(); ++it)
        if (*it < track->notes.size()) track->notes.erase(track->notes.begin() + static_cast<std::ptrdiff_t>(*it));
    // The stored indices would now name other notes.
    f.in.selection.clear();
    f.in.edited = true;
}

// Unchanged text takes no undo step and does not mark the project edited.
void apply_note_editor(RollFrame& f) {
    InlineEditorState& e = f.edit.editor;
    TrackData* track = f.track();
    if (track && e.note < track->notes.size()) {
        NoteData& note = track->notes[e.note];
        const std::string t = trimmed(e.text);
        const Language language = note.language.value_or(track->language);
        if (e.mode == kEditorLyric && t != note.lyric) {
            f.edit_push();
            // A new lyric rebuilds the syllables, so phonemes entered by hand for the old one are
            // lost and the manual mark is cleared.
            note.syls = lyric_to_syllables(t, language);
            note.lyric = t;
            note.ph_manual = false;
            f.in.edited = true;
        } else if (e.mode == kEditorPhonemes && t != note_phoneme_text(note)) {
            // The split works on a copy: if it fails, the note stays as it was, no undo step is
            // taken and only the status reports the error.
            NoteData copy = note;
            Result<void> done = split_phonemes_into_syllables(copy, t, language);
            if (done) {
                f.edit_push();
                track->notes[e.note] = std::move(copy);
                f.in.edited = true;
            } else {
                f.in.status = fmt::format("Phonemes not changed: {}", done.error());
            }
        }
    }
    // Closes the editor in every case, so phonemes that were refused have to be typed again.
    e = InlineEditorState{};
}

void group_tab_gestures(RollFrame& f, const GroupTab& tab, const ui::Response& r) {
    TrackData* track = f.track();
    if (!track) return;
    if (r.double_clicked) {
        f.edit.rename_group = tab.id;
        f.edit.rename_text = tab.name;
        f.edit.rename_state = RenameState::OpenFocus;
    }
    if (r.drag_started) {
        f.edit_push();
        // Records where the group's notes were when the drag began. Each later frame passes these
        // same starting places with the current pointer, and the selection becomes exactly this
        // group.
        std::vector<MovedNote> moved;
        f.in.selection.clear();
        for (size_t i = 0; i < track->notes.size(); ++i) {
            if (track->notes[i].group != tab.id) continue;
            moved.push_back({i, track->notes[i].tick, track->notes[i].pitch});
            f.in.selection.insert(i);
        }
        f.edit.group_drag = std::move(moved);
        f.edit.group_drag_origin = r.press_origin.value_or(tab.rect.GetCenter());
    }
    if (r.dragged && f.edit.group_drag && r.pointer)
        move_group_notes(f, *f.edit.group_drag, f.edit.group_drag_origin, *r.pointer);
    if (r.drag_stopped) f.edit.group_drag.reset();
}

// An empty or blank name leaves the old one in place, and an unchanged name takes no undo step;
// the field closes either way.
void apply_group_rename(RollFrame& f) {
    TrackData* track = f.track();
    const std::string name = trimmed(f.edit.rename_text);
    if (track && !name.empty()) {
        for (Group& g : track->groups) {
            if (g.id != f.edit.rename_group || g.name == name) continue;
            f.edit_push();
            g.name = name;
            f.in.edited = true;
            break;
        }
    }
    f.edit.rename_state = RenameState::Closed;
}
