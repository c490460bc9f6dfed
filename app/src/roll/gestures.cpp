// Pointer gestures on the note grid: select, box-select, move, resize, draw,
// erase and split notes, and the target of the note context menu.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/lyrics.h"
#include "model/project_file.h"
#include "roll/noteops.h"
#include "roll/roll_frame.h"

namespace {

// Width, in the grid's drawing units, of the strip at each end of a note where a press resizes
// instead of moving.
constexpr float kEdgeZone = 6.0f;
constexpr float kEdgeMinWidth = 12.0f;

enum class Zone { Body, Left, Right };

// A note no wider than 12 is all Body, so it can still be grabbed and moved; above that width the
// two strips of 6 cannot overlap. For a note drawn from x = 100 to 140, an x below 106 is Left,
// above 134 is Right, and 106 to 134 is Body.
Zone zone_of(const ImRect& r, float x) {
    if (r.Max.x - r.Min.x <= kEdgeMinWidth) return Zone::Body;
    if (x > r.Max.x - kEdgeZone) return Zone::Right;
    if (x < r.Min.x + kEdgeZone) return Zone::Left;
    return Zone::Body;
}

// The shortest length a resize or a drawn note may end with: one snap step, or 30 ticks when
// snapping is off.
double min_len(double snap) { return snap > 0.0 ? snap : 30.0; }

// Whether one more note fits the most a project file holds; the status says
// why not (`action`: "drawn", "split").
bool one_more_note_fits(RollFrame& f, std::string_view action) {
    // The callers ask this before they push an undo step, so a refused note leaves neither a
    // change nor an empty step behind.
    const std::optional<std::string> refusal = added_notes_refusal(f.in.project, 1);
    if (refusal) f.in.status = fmt::format("Not {}: {}", action, *refusal);
    return !refusal;
}

// A new note at p of length len, selected alone; returns its index.
size_t new_note(RollFrame& f, ImVec2 p, double len) {
    // The track must exist: it is dereferenced unchecked, and note_gestures returns early without
    // one.
    TrackData& track = *f.track();
    const double t = std::max(0.0, f.coords.tick_at(p.x));
    const double start = floor_snap(t, f.in.snap_ticks);
    const double pitch = f.coords.row_pitch_at(p.y);
    NoteData note = NoteData::from_lyric(f.new_lyric, start, len, pitch);
    note.syls = lyric_to_syllables(f.new_lyric, track.language);
    track.notes.push_back(std::move(note));
    // Appending keeps the indices of the older notes valid. Nothing here puts the notes in tick
    // order.
    const size_t index = track.notes.size() - 1;
    f.in.selection.clear();
    f.in.selection.insert(index);
    return index;
}

// Places each note from the tick and pitch captured at the press, never from where the last frame
// left it. Rounding therefore does not pile up, and bringing the pointer back restores the old
// places. Pushes no undo step itself.
void move_notes(RollFrame& f, const std::vector<MovedNote>& moved, ImVec2 origin, ImVec2 q) {
    TrackData& track = *f.track();
    const RollView& v = f.edit.roll_view;
    // The distance is snapped, not the resulting position, so all notes shift equally and one
    // lying off the grid keeps its offset.
    double dt = round_snap((q.x - origin.x) / v.px_per_beat * kTicksPerBeat, f.in.snap_ticks);
    // Screen y grows downwards, so a positive dr lowers the pitch: at 20 per semitone, moving down
    // 40 gives 2, and pitch 60 becomes 58.
    const double dr = round_away((q.y - origin.y) / v.px_per_semitone);
    double smallest = 0.0;
    bool any = false;
    for (const MovedNote& m : moved) {
        if (m.note >= track.notes.size()) continue;
        smallest = any ? std::min(smallest, m.tick) : m.tick;
        any = true;
    }
    if (!any) return;
    // The group stops as a whole when its earliest note reaches tick 0, which keeps the spacing:
    // captured ticks 100 and 400 with dt = -250 use -100 and land on 0 and 300.
    dt = std::max(dt, -smallest);
    for (const MovedNote& m : moved) {
        if (m.note >= track.notes.size()) continue;
        NoteData& note = track.notes[m.note];
        const double tick = m.tick + dt;
        // The pitch limit holds for each note by itself, unlike the shared limit on the tick
        // shift.
        const double pitch = std::clamp(m.pitch - dr, kLowestPitch, kHighestPitch);
        if (tick != note.tick || pitch != note.pitch) {
            note.tick = tick;
            note.pitch = pitch;
            f.in.edited = true;
        }
    }
}

void shift_curve(std::optional<Curve>& curve, double shift) {
    if (!curve) return;
    for (double& t : curve->t) t += shift;
}

}  // namespace

// Opens move_notes to callers outside this file; pushing the undo step before the first move is
// left to them.
void move_group_notes(RollFrame& f, const std::vector<MovedNote>& moved, ImVec2 origin, ImVec2 q) {
    move_notes(f, moved, origin, q);
}

// Handles one frame of grid input. The drag lives in f.edit.drag between frames; its undo step is
// pushed at the start, so the updates change notes freely and the whole drag undoes at once.
// Starting comes before updating, and updating before ending, so the first and last pointer
// positions both count.
void note_gestures(RollFrame& f, const ui::Response& grid, ui::Painter& p) {
    TrackData* track = f.track();
    const bool interactive = f.notes_interactive();
    const Tool tool = f.in.tool;
    std::set<size_t>& sel = f.in.selection;

    // 1. Hover cursor.
    if (grid.hovered && !f.edit.drag && grid.pointer && ImGui::GetCurrentContext()) {
        bool resize = false;
        if (interactive && (tool == Tool::Select || tool == Tool::Pencil))
            if (auto n = f.note_at(*grid.pointer)) resize = zone_of(*f.note_rect(*n), grid.pointer->x) != Zone::Body;
        ImGui::SetMouseCursor(resize ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_Arrow);
    }
    // The cursor is set even without a track; all the steps below dereference it.
    if (!track) return;

    // 2. Double-click opens the inline editor.
    if (grid.double_clicked && interactive) {
        // A double click takes this branch even without a pointer, so the click step is skipped in
        // that frame.
        if (grid.pointer) open_editor_at(f, *grid.pointer);
    } else if (grid.clicked && interactive && grid.pointer) {
        // 3. Click.
        const ImVec2 at = *grid.pointer;
        const std::optional<size_t> n = f.note_at(at);
        switch (tool) {
            case Tool::Eraser:
                if (n && *n < track->notes.size()) {
                    f.edit_push();
                    track->notes.erase(track->notes.begin() + static_cast<std::ptrdiff_t>(*n));
                    f.in.edited = true;
                }
                // Erasing moves the later notes down one index, so the old selection would name
                // other notes.
                sel.clear();
                break;
            case Tool::Split:
                if (n && one_more_note_fits(f, "split")) {
                    const double t = round_snap(f.coords.tick_at(at.x), f.in.snap_ticks);
                    // The split works on the project in place, so the copy is taken first and
                    // pushed only on success; a failed split adds no undo step.
                    Project before = f.in.project;
                    if (noteops::split_note_at(f.in.project, f.in.track, *n, t)) {
                        f.in.push_undo(before);
                        sel.clear();
                        f.in.edited = true;
                    } else {
                        f.in.status = "Click inside a note, away from its edges, to split it there";
                    }
                    // The later steps use this pointer too, so it is fetched again after calls
                    // that work on the whole project.
                    track = f.track();
                } else {
                    sel.clear();
                }
                break;
            case Tool::Select:
            case Tool::Pencil:
                if (n) {
                    if (f.adding) {
                        // Toggles the note: erase returns 1 if it was selected, and only a 0 leads
                        // to the insert.
                        if (!sel.erase(*n)) sel.insert(*n);
                    } else {
                        sel.clear();
                        sel.insert(*n);
                    }
                } else if (tool == Tool::Pencil && !f.on_label(at)) {
                    if (!one_more_note_fits(f, "drawn")) break;
                    f.edit_push();
                    new_note(f, at, kTicksPerBeat);
                    f.in.edited = true;
                } else {
                    sel.clear();
                }
                break;
        }
    }

    // 4. Drag start.
    if (grid.drag_started && interactive && grid.press_origin) {
        // Hits are tested where the button went down, since the pointer has already moved on when
        // a drag is reported.
        const ImVec2 o = *grid.press_origin;
        const std::optional<size_t> n = f.note_at(o);
        // GCC 12 false positive: moving a RollDrag, it sees reads of the variant's
        // inactive alternatives (which of them depends on inlining, so the whole choice).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        if (tool == Tool::Eraser) {
            // One undo step covers the whole sweep; the erase update pushes none.
            f.edit_push();
            f.edit.drag = RollDrag{DragErase{}};
        } else if (tool == Tool::Split) {
            f.edit.drag.reset();
        } else if (n && *n < track->notes.size()) {
            f.edit_push();
            // Pressing a note that is already selected keeps the selection, so the whole group can
            // be dragged by any of its notes.
            if (!sel.contains(*n)) {
                if (!f.adding) sel.clear();
                sel.insert(*n);
            }
            // Resizing changes the pressed note alone, even with several selected; only a Body
            // drag takes the whole selection.
            const Zone zone = zone_of(*f.note_rect(*n), o.x);
            const NoteData& note = track->notes[*n];
            if (zone == Zone::Right) {
                f.edit.drag = RollDrag{DragResizeEnd{o, *n, note.len}};
            } else if (zone == Zone::Left) {
                // The full note is copied because each update rebuilds the start, length and
                // curves from it.
                f.edit.drag = RollDrag{DragResizeStart{note, o, *n}};
            } else {
                DragMove move{{}, o};
                for (size_t i : sel)
                    if (i < track->notes.size()) move.notes.push_back({i, track->notes[i].tick, track->notes[i].pitch});
                f.edit.drag = RollDrag{std::move(move)};
            }
        } else if (tool == Tool::Pencil && !f.on_label(o)) {
            if (one_more_note_fits(f, "drawn")) {
                f.edit_push();
                // A provisional length, replaced by the update step as soon as there is a finite
                // pointer.
                const size_t index = new_note(f, o, std::max(f.in.snap_ticks, 30.0));
                f.edit.drag = RollDrag{DragDrawNote{index, track->notes[index].tick}};
                f.in.edited = true;
            }
        } else {
            // Box selection changes no notes, so no undo step is pushed.
            f.edit.drag = RollDrag{DragBoxSelect{o}};
        }
#pragma GCC diagnostic pop
    }

    // 5. Drag update.
    std::optional<ImVec2> q = grid.pointer;
    if (f.edit.drag && q && std::isfinite(q->x) && std::isfinite(q->y)) {
        const RollView& v = f.edit.roll_view;
        const double s = f.in.snap_ticks;
        const double ml = min_len(s);
        // The visitor holds a reference into f.edit.drag, so the drag must not be reset or
        // replaced inside it.
        std::visit(
            [&](auto& d) {
                using D = std::decay_t<decltype(d)>;
                if constexpr (std::is_same_v<D, DragMove>) {
                    move_notes(f, d.notes, d.origin, *q);
                } else if constexpr (std::is_same_v<D, DragResizeEnd>) {
                    // The index dates from the press and may no longer exist. The return leaves
                    // only the visitor, so the drag end and menu steps still run.
                    if (d.note >= track->notes.size()) return;
                    NoteData& note = track->notes[d.note];
                    // Here the end position is snapped, not the distance. For a note at tick 480
                    // with a minimum length of 120, an end snapped to 500 would leave 20, so the
                    // length becomes 120.
                    double e = (q->x - d.origin.x) / v.px_per_beat * kTicksPerBeat + (note.tick + d.len);
                    e = round_snap(e, s);
                    const double len = std::max(ml, e - note.tick);
                    if (len != note.len) {
                        note.len = len;
                        f.in.edited = true;
                    }
                } else if constexpr (std::is_same_v<D, DragResizeStart>) {
                    if (d.note >= track->notes.size()) return;
                    NoteData& note = track->notes[d.note];
                    const double a = d.copy.tick, end = d.copy.tick + d.copy.len;
                    const double t = round_snap((q->x - d.origin.x) / v.px_per_beat * kTicksPerBeat + a, s);
                    // The end stays put while the start is held between 0 and one minimum length
                    // before the end. A note from 480 to 960 with a minimum of 120, pulled to 900,
                    // starts at 840.
                    const double start = std::min(std::max(0.0, end - ml), std::max(0.0, t));
                    if (start != note.tick) {
                        // Keeps the curves at the same moment while the start moves. If the start
                        // goes from 2.0 s to 1.5 s the shift is 0.5, so a point 0.1 s into the
                        // note becomes 0.6 s, still at 2.1 s.
                        const double shift = f.tempo.ticks_to_seconds(a) - f.tempo.ticks_to_seconds(start);
                        // The shift is measured from the original start, so the original curves
                        // must be restored first or the shifts of successive frames would add up.
                        note.pitch_curve = d.copy.pitch_curve;
                        note.pitch_delta = d.copy.pitch_delta;
                        shift_curve(note.pitch_curve, shift);
                        shift_curve(note.pitch_delta, shift);
                        note.tick = start;
                        note.len = end - start;
                        f.in.edited = true;
                    }
                } else if constexpr (std::is_same_v<D, DragDrawNote>) {
                    if (d.note >= track->notes.size()) return;
                    const double e = round_snap(f.coords.tick_at(q->x), s);
                    // A pointer left of the start gives a negative distance, which ends as the
                    // minimum length.
                    track->notes[d.note].len = std::max(ml, e - d.start);
                    f.in.edited = true;
                } else if constexpr (std::is_same_v<D, DragBoxSelect>) {
                    // Sorting the corners lets the box be pulled in any direction.
                    const ImRect box(ImMin(d.origin, *q), ImMax(d.origin, *q));
                    p.set_clip(ImRect(f.layout.gx, f.layout.gy, f.layout.gr, f.layout.gb));
                    p.rect_filled(box.Min, box.Max, 0, ui::colour(ui::Colour::Accent).at_alpha(20));
                    p.rect_outline(box.Min, box.Max, 0, {1.0f, ui::colour(ui::Colour::Accent)});
                    // The selection is rebuilt each frame, so notes the box has left drop out
                    // again; while adding, it only grows.
                    if (!f.adding) sel.clear();
                    for (const auto& [index, r] : f.note_rects)
                        if (r.Min.x <= box.Max.x && r.Max.x >= box.Min.x && r.Min.y <= box.Max.y &&
                            r.Max.y >= box.Min.y)
                            sel.insert(index);
                } else if constexpr (std::is_same_v<D, DragErase>) {
                    if (auto n = f.note_at(*q); n && *n < track->notes.size()) {
                        track->notes.erase(track->notes.begin() + static_cast<std::ptrdiff_t>(*n));
                        // The rectangles after it no longer name the same notes.
                        f.note_rects.erase(std::remove_if(f.note_rects.begin(), f.note_rects.end(),
                                                          [&](const auto& e) { return e.first == *n; }),
                                           f.note_rects.end());
                        // Follows the shift in the note vector: once note 4 is gone, the rectangle
                        // of note 5 must carry index 4.
                        for (auto& e : f.note_rects)
                            if (e.first > *n) --e.first;
                        sel.clear();
                        f.in.edited = true;
                    }
                }
            },
            f.edit.drag->kind);
    }

    // 6. Drag end.
    if (grid.drag_stopped) f.edit.drag.reset();

    // 7. Menu target.
    if (grid.secondary_clicked && interactive && grid.pointer) {
        const std::optional<size_t> n = f.note_at(*grid.pointer);
        // A right-click on a selected note keeps a multiple selection for the menu, and one on
        // empty grid leaves the selection alone.
        if (n && !sel.contains(*n)) {
            sel.clear();
            sel.insert(*n);
        }
        // Without a note the index is 0, so the flag has to be checked before the index is used.
        f.edit.menu_target =
            MenuTarget{n.has_value(), n.value_or(0), round_snap(f.coords.tick_at(grid.pointer->x), f.in.snap_ticks)};
    }
}
