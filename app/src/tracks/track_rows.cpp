/*
 * Draws the rows of the track list and applies what the user does to them. Each row paints its
 * background, bar lines, name, controls and then its clip or notes. The cursor lines, clip
 * gestures and seek area follow once the rows are done. Renames and control changes are written
 * within the row loop, while the menu's colour, delete and move requests wait until after it, so
 * the list keeps its order and length while it is walked. For these edits push_undo is called
 * before the write, while the project still holds the old state.
 */
#include "tracks/track_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "model/engine_notes.h"
#include "roll/roll_frame.h"
#include "tracks/track_controls.h"
#include "tracks/track_menu.h"
#include "ui/frame.h"
#include "ui/painter.h"
#include "widgets/widgets.h"

namespace tracks {

// Audio tracks share one colour, so neither their index nor a colour of their own matters.
ui::Rgba track_accent(const TrackData& track, size_t index) {
    if (track.audio) return ui::colour(ui::Colour::AudioTrack);
    return track_colour(track, index);
}

// Expects the project with track k already erased, while current and k are still the old indices.
// With current 2 and k 0 the result is 1. With the last of three tracks current and deleted, 2 is
// cut to 1. If that lands on an audio track, the first vocal track is taken, or index 0 when there
// is none.
size_t current_after_delete(const Project& project, size_t current, size_t k) {
    const size_t n = project.tracks.size();
    if (n == 0) return 0;
    // k < current implies that current is at least 1, so the subtraction cannot wrap.
    size_t c = current - (k < current ? 1 : 0);
    c = std::min(c, n - 1);
    if (project.tracks[c].audio) {
        c = 0;
        for (size_t i = 0; i < n; ++i)
            if (!project.tracks[i].audio) {
                c = i;
                break;
            }
    }
    return c;
}

// The current mark follows its track to the new place. Any other index is unaffected by the swap.
size_t current_after_swap(size_t current, size_t k, size_t k2) {
    if (current == k) return k2;
    if (current == k2) return k;
    return current;
}

// Trims white space at both ends. A blank name or an unchanged one gives none, so the caller makes
// no undo step: "  Lead " for a track called "Lead" is no rename.
std::optional<std::string> rename_result(const std::string& buffer, const std::string& name) {
    const auto first = buffer.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    const auto last = buffer.find_last_not_of(" \t\r\n\f\v");
    std::string t = buffer.substr(first, last - first + 1);
    if (t == name) return std::nullopt;
    return t;
}

// A decoded clip wins over the loading flag. An audio file is reported missing when it is neither
// decoded nor being decoded.
TrackDetail track_detail(const TrackData& track, bool clip_cached, bool clip_loading) {
    if (!track.audio) return {track.voice.name, ui::colour(ui::Colour::MutedText)};
    const std::string name = std::filesystem::path(*track.audio).filename().string();
    if (clip_cached) return {"audio, " + name, ui::colour(ui::Colour::MutedText)};
    if (clip_loading) return {fmt::format("audio, {} (loading)", name), ui::colour(ui::Colour::MutedText)};
    return {"audio file missing: " + name, ui::colour(ui::Colour::Accent)};
}

// The roll scrolls in beats, so the time is turned into ticks and divided by the ticks per beat.
// At a resolution of 480, tick 960 is beat 2. The time is read back from cursor_time, so both
// views use the same position.
void seek_to_pointer(TrackPanelContext& ctx, const SongFrame& song, float x) {
    ctx.cursor_time = song.time_at(x);
    seek_roll_view(ctx.roll_edit.roll_view, song.tempo->seconds_to_ticks(ctx.cursor_time) / song.tempo->resolution);
}

namespace {

// Alpha is scaled along with the colour channels: 200 becomes 150 in each of them.
ui::Rgba faded(ui::Rgba c) {
    auto f = [](uint8_t v) { return static_cast<uint8_t>(std::lround(v * 0.75)); };
    return ui::Rgba{f(c.r), f(c.g), f(c.b), f(c.a)};
}

// Without a font the size is zero, and text meant to be centred then starts at the centre point.
// The huge width limit keeps the text on one line.
ImVec2 text_size(const ui::FontTable* fonts, ui::FontFamily family, float size, std::string_view text) {
    if (!fonts) return {0, 0};
    ImFont* f = fonts->get(family, size);
    if (!f) return {0, 0};
    return f->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
}

// A vertical line of one point at integer x, as a pixel column: ImGui's own
// lines sit half a point off and would blur over two columns.
void column_line(ImDrawList* list, float x, float y0, float y1, ImU32 colour) {
    // PrimRect writes into space that must be reserved first: six indices and four vertices for
    // one rectangle.
    list->PrimReserve(6, 4);
    list->PrimRect({x, y0}, {x + 1.0f, y1}, colour);
}

// The note overview: one 3-point bar per note. Bars at the same height in
// the same colour that overlap are one bar, and so are neighbours narrower
// than 3 points (ImGui rounds no corner there) that meet: a long song zoomed
// out, or notes stacked on one place, paints its pixels once, not once per
// note.
void merged_note_bars(const TrackData& track, const NoteIndex& index, std::vector<size_t>& near, const SongFrame& song,
                      ImU32 colour, float lx, float right, float top, std::vector<OverviewBars::Bar>& out) {
    using Bar = OverviewBars::Bar;
    const std::vector<bool>& overlap = index.overlap;
    const double lo = index.lowest_pitch, hi = index.highest_pitch;
    // Only the notes near the row's ticks are looked at; the pixel test below
    // decides, so the margin of a few points only keeps rounding out.
    const double margin = 4.0 / song.px * kTicksPerBar;
    // This is x_of_bar turned round: bar = (x - x0) / px + s. At 80 points per bar and scroll 2, a
    // point 160 right of x0 is bar 4, tick 7680, and the margin is 4 / 80 x 1920 = 96 ticks. The
    // left limit lx + 269 is where the row's note area begins.
    const double from = ((lx + 269 - song.x0) / song.px + song.s) * kTicksPerBar - margin;
    const double to = ((right - song.x0) / song.px + song.s) * kTicksPerBar + margin;
    index.notes_meeting(track.notes, from, to, near);
    // At least 1, so a track with a single pitch does not divide by zero. Its notes then lie at
    // top + 39. Otherwise the lowest pitch lies there and the highest at top + 9.
    const double range = std::max(hi - lo, 1.0);
    // Kept between calls to reuse its memory, so it must be cleared each time.
    thread_local std::vector<Bar> bars;
    bars.clear();
    for (size_t k : near) {
        const NoteData& note = track.notes[k];
        const float xs = static_cast<float>(song.x_of_bar(note.tick / kTicksPerBar));
        const float xe = static_cast<float>(song.x_of_bar((note.tick + note.len) / kTicksPerBar));
        if (xs > right || xe < lx + 269 || std::isnan(xs)) continue;
        const float y = static_cast<float>((top + 39) - (note.pitch - lo) / range * 30.0);
        // The bar stops one point before the note's end, which leaves a gap before the next note:
        // 100 to 110 is drawn as 100 to 109. Very short notes still get 1.5 points.
        const float x1 = std::max(xe - 1, xs + 1.5f);
        const ImU32 c = k < overlap.size() && overlap[k] ? ui::colour(ui::Colour::Overlap).packed() : colour;
        // NaN must not reach the sort, whose comparison would lose its strict order. A NaN end
        // also shows up in x1 and is dropped here.
        if (!std::isfinite(y) || !std::isfinite(x1)) continue;
        bars.push_back({xs, x1, y, c, x1 - xs < 3.0f});
    }
    // Sorting by colour, height and then left edge puts bars that can merge next to each other, so
    // one open bar is enough for the pass below.
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) {
        if (a.colour != b.colour) return a.colour < b.colour;
        if (a.y != b.y) return a.y < b.y;
        return a.x0 < b.x0;
    });
    out.clear();
    std::optional<Bar> open;
    for (const Bar& bar : bars) {
        // Wide bars merge only when they truly overlap, narrow ones also when they just touch: 10
        // to 11.5 and 11.5 to 13 become 10 to 13. The heights can be compared exactly because
        // equal pitches go through the same arithmetic.
        if (open && open->colour == bar.colour && open->y == bar.y &&
            (bar.x0 < open->x1 || (open->narrow && bar.narrow && bar.x0 <= open->x1))) {
            open->x1 = std::max(open->x1, bar.x1);
            // A run of narrow bars stays narrow however long it grows, so it is painted as a plain
            // rectangle. One wide bar in it ends that.
            open->narrow = open->narrow && bar.narrow;
            continue;
        }
        if (open) out.push_back(*open);
        open = bar;
    }
    // The last bar has no successor to push it out of the loop.
    if (open) out.push_back(*open);
}

void draw_note_overview(ImDrawList* list, const TrackData& track, const NoteIndex& index, std::vector<size_t>& near,
                        const SongFrame& song, ImU32 colour, float lx, float right, float top, uint64_t revision,
                        OverviewBars& kept) {
    using Bar = OverviewBars::Bar;
    // The kept bars are in screen coordinates, so each input of the mapping has to match, not only
    // the notes. The list is kept by row: the notes' address and size reveal that another track
    // has moved into this one. Revision 0 never matches, so such frames rebuild the bars.
    const bool same = revision != 0 && index.current(track.notes, revision) && kept.revision == revision &&
                      kept.data == track.notes.data() && kept.size == track.notes.size() && kept.x0 == song.x0 &&
                      kept.s == song.s && kept.px == song.px && kept.lx == lx && kept.right == right &&
                      kept.top == top && kept.colour == colour;
    if (!same) {
        // Bars built from an index that is not current are stored under 0, so the next frame
        // builds them again.
        kept.revision = index.current(track.notes, revision) ? revision : 0;
        kept.data = track.notes.data();
        kept.size = track.notes.size();
        kept.x0 = song.x0;
        kept.s = song.s;
        kept.px = song.px;
        kept.lx = lx;
        kept.right = right;
        kept.top = top;
        kept.colour = colour;
        merged_note_bars(track, index, near, song, colour, lx, right, top, kept.bars);
    }
    auto paint = [&](const Bar& bar) {
        if (bar.narrow) {
            // Narrow bars need only a plain rectangle of four vertices, which keeps rows with many
            // short notes cheap. Wide bars get rounded corners.
            list->PrimReserve(6, 4);
            list->PrimRect({bar.x0, bar.y - 1.5f}, {bar.x1, bar.y + 1.5f}, bar.colour);
        } else {
            list->AddRectFilled({bar.x0, bar.y - 1.5f}, {bar.x1, bar.y + 1.5f}, bar.colour, 1.0f);
        }
    };
    for (const Bar& bar : kept.bars) paint(bar);
}

}  // namespace

void draw_track_list(SongView& view, TrackPanelContext& ctx, const RulerBars& bars, const SongFrame& song) {
    Project& project = ctx.project;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    ui::DrawListPainter painter = ui::DrawListPainter::current_window(ctx.fonts);
    const ui::FontTable* fonts = painter.fonts();
    const size_t n = project.tracks.size();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // At least one point wider than the header, so the timeline never has a negative width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, kHeaderWidth + 1.0f);
    const float lx = top_left.x;
    const float right = lx + width;
    const float rows_top = top_left.y;
    const float rows_bottom = rows_top + kRowHeight * static_cast<float>(n);
    // Reserves the height of all the rows in the layout, hidden ones included, so the panel's
    // scroll range does not depend on which rows are painted. The rows themselves are placed by
    // absolute coordinates.
    ImGui::Dummy(ImVec2(width, kRowHeight * static_cast<float>(n)));
    view.rows_right = right;
    view.rows_top = rows_top;
    const ImRect base_clip = painter.clip();
    const ImVec2 timeline_min(lx + 268, rows_top), timeline_max(right, rows_bottom);

    // A name field whose track was replaced (undo, redo, a file opened)
    // closes: its index may name another track now.
    if (view.renaming && (*view.renaming >= n || &project.tracks[*view.renaming] != view.renaming_track))
        view.renaming.reset();

    std::optional<TrackMenuCommand> menu_command;
    std::optional<TrackColourChoice> colour_choice;
    // The note indices only grow here and may outnumber the tracks, while the two lists by row
    // below follow the track count exactly.
    if (ctx.roll_edit.note_indices.size() < n) ctx.roll_edit.note_indices.resize(n);
    if (view.clip_columns.size() != n) view.clip_columns.resize(n);
    if (view.overview_bars.size() != n) view.overview_bars.resize(n);
    // Rows scrolled out of the panel are passed over, unless a control is
    // held, a menu is open or a name is being edited (any may be theirs).
    const bool pass_hidden_rows =
        ImGui::GetActiveID() == 0 && !view.renaming && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    for (size_t i = 0; i < n; ++i) {
        TrackData& track = project.tracks[i];
        const float t = rows_top + kRowHeight * static_cast<float>(i);
        const bool audio_track = track.audio.has_value();
        const bool current = !audio_track && i == ctx.current_track;
        const ui::Rgba accent = track_accent(track, i);
        // Makes the ids of the row's controls distinct from those of the other rows, which use the
        // same names.
        ImGui::PushID(static_cast<int>(i));
        if (pass_hidden_rows && (t > base_clip.Max.y || t + kRowHeight < base_clip.Min.y)) {
            // A knob with the focus takes the arrow keys: its row stays.
            const ImGuiID focus = ImGui::GetFocusID();
            // GetID is called inside this row's PushID, so it names this row's knobs and not
            // another's. The PopID before continue keeps the id stack balanced.
            if (focus == 0 || (focus != ImGui::GetID("vol") && focus != ImGui::GetID("pan"))) {
                ImGui::PopID();
                continue;
            }
        }

        list->AddRectFilled({lx, t}, {right, t + kRowHeight},
                            ui::colour(current ? ui::Colour::TrackRowCurrent : ui::Colour::TrackRowOther).packed());
        list->AddRectFilled({lx, t + kRowHeight - 1}, {right, t + kRowHeight},
                            ui::colour(ui::Colour::TrackRowLine).packed());

        // Without this clip, bars left of the scroll position would be painted over the row's
        // header.
        list->PushClipRect(timeline_min, timeline_max, true);
        for (size_t k = 0; k < bars.count(); ++k) {
            const double b = bars.at(k);
            column_line(list, std::round(static_cast<float>(song.x_of_bar(b))), t, t + kRowHeight,
                        ui::colour(ui::Colour::TrackBarLine).packed());
            // At 60 points per bar the beat lines are 15 points apart. Below that they are left
            // out.
            if (song.px >= 60.0)
                for (double q : {0.25, 0.5, 0.75})
                    column_line(list, std::round(static_cast<float>(song.x_of_bar(b + q))), t, t + kRowHeight,
                                ui::colour(ui::Colour::TrackBeatLine).packed());
        }
        list->PopClipRect();

        list->AddRectFilled({lx, t}, {lx + 18, t + kRowHeight}, accent.packed());
        char number[24];
        // format_to_n writes no terminating zero, so the returned end gives the length. The buffer
        // has room for the 20 digits of the largest 64-bit number.
        const auto number_end = fmt::format_to_n(number, sizeof number, "{}", i + 1).out;
        const std::string_view number_text(number, number_end);
        const ImVec2 ns = text_size(fonts, ui::FontFamily::Strong, 12.0f, number_text);
        painter.text({lx + 9 - ns.x / 2, t + 10 - ns.y / 2}, ui::FontFamily::Strong, 12.0f,
                     ui::colour(ui::Colour::OnAccent), std::string(number_text));

        // The detail line: the voice, or the clip's file and whether it is there.
        const audio::DecodedAudioHandle* clip = cached_clip(ctx, track);
        // Asked only for an audio track whose clip is not cached. The test of clip_loading itself
        // is needed because calling an empty std::function throws.
        const bool loading = audio_track && !clip && ctx.clip_loading &&
                             ctx.clip_loading(audio_cache_key(*track.audio, ctx.project_path));
        const auto [detail, detail_colour] = track_detail(track, clip != nullptr, loading);
        const ImRect name_area(lx + 24, t + 4, lx + 144, t + 44);
        if (view.renaming == i) {
            ImGui::SetCursorScreenPos({lx + 24, t + 6});
            ImGui::SetNextItemWidth(120);
            if (view.focus_rename) {
                ImGui::SetKeyboardFocusHere();
                view.focus_rename = false;
            }
            ImFont* strong = fonts ? fonts->get(ui::FontFamily::Strong, 14.0f) : nullptr;
            if (strong) ImGui::PushFont(strong);
            ImGui::InputText("##rename", &view.rename_buffer);
            if (strong) ImGui::PopFont();
            const bool escape = key_pressed(ImGuiKey_Escape);
            const bool done = ImGui::IsItemDeactivated() || key_pressed(ImGuiKey_Enter);
            // Escape also deactivates the field, so it must be tested before done, or cancelling
            // would store the name. Losing the focus in any other way commits it.
            if (escape) {
                view.renaming.reset();
            } else if (done) {
                if (auto name = rename_result(view.rename_buffer, track.name)) {
                    ctx.push_undo(project);
                    track.name = *name;
                    ctx.edited = true;
                }
                view.renaming.reset();
            }
        } else {
            // A long name or detail is cut off here instead of running under the knobs. The clip
            // is restored before the controls are drawn.
            painter.set_clip(name_area);
            const ImVec2 ts = text_size(fonts, ui::FontFamily::Strong, 14.0f, track.name);
            painter.text({lx + 24, t + 15 - ts.y / 2}, ui::FontFamily::Strong, 14.0f,
                         ui::colour(current ? ui::Colour::Highlight : ui::Colour::LightText), track.name);
            const ImVec2 ds = text_size(fonts, ui::FontFamily::Proportional, 12.0f, detail);
            painter.text({lx + 24, t + 33 - ds.y / 2}, ui::FontFamily::Proportional, 12.0f, detail_colour, detail);
            painter.set_clip(base_clip);
            ui::Response r = ui::interact("trk_name", name_area, ui::Sense::Click);
            if (r.hovered)
                widgets::hover_text(r, audio_track
                                           ? fmt::format("{}: {}", track.name, detail)
                                           : fmt::format("{}: {}, {} notes", track.name, detail, track.notes.size()));
            // Only vocal tracks can become current. A click on the current one leaves the
            // selection alone.
            if (r.clicked && !audio_track && i != ctx.current_track) {
                ctx.current_track = i;
                ctx.selection_reset = true;
            }
            // The popup is opened and begun under this row's id, so only the row that was clicked
            // draws it.
            if (r.secondary_clicked) ImGui::OpenPopup("trk_menu");
            if (ImGui::BeginPopup("trk_menu")) {
                draw_track_context_menu(menu_command, i, project.tracks, colour_choice);
                ImGui::EndPopup();
            }
            // The field appears in the next frame, since this one has already drawn the name. The
            // track's address is stored with the index so that the check at the top can tell when
            // that place no longer holds the track.
            if (r.double_clicked) {
                view.renaming = i;
                view.renaming_track = &track;
                view.rename_buffer = track.name;
                view.focus_rename = true;
            }
        }

        const KnobResult vol = knob(painter, "vol", {lx + 164, t + 18}, track.volume_db, -40.0, 6.0, 0.5, false,
                                    "Volume: drag up or down, arrow keys, double-click for 0 dB");
        const KnobResult pan = knob(painter, "pan", {lx + 200, t + 18}, track.pan, -1.0, 1.0, 0.01, true,
                                    "Pan: drag up or down, arrow keys, double-click for centre");
        // The labels use the knobs' returned values, because the track is not written until
        // further down and would lag by a frame.
        const std::string vl = volume_label(vol.value);
        const std::string pl = pan_label(pan.value);
        const ImVec2 vs = text_size(fonts, ui::FontFamily::Monospace, 10.0f, vl);
        const ImVec2 ps = text_size(fonts, ui::FontFamily::Monospace, 10.0f, pl);
        painter.text({lx + 164 - vs.x / 2, t + 38 - vs.y / 2}, ui::FontFamily::Monospace, 10.0f,
                     ui::colour(ui::Colour::LightText), vl);
        painter.text({lx + 200 - ps.x / 2, t + 38 - ps.y / 2}, ui::FontFamily::Monospace, 10.0f,
                     ui::colour(ui::Colour::LightText), pl);
        const bool mute_clicked =
            toggle_letter_button(painter, "m", ImRect(lx + 238, t + 5, lx + 260, t + 23), track.mute, "M",
                                 ui::colour(ui::Colour::MuteOnFill), ui::colour(ui::Colour::MuteOnText), "Mute");
        const bool solo_clicked =
            toggle_letter_button(painter, "s", ImRect(lx + 238, t + 25, lx + 260, t + 43), track.solo, "S",
                                 ui::colour(ui::Colour::SoloOnFill), ui::colour(ui::Colour::SoloOnText), "Solo");
        ImGui::PopID();
        // The row's controls are gathered into one edit, so at most one undo step is pushed per
        // row and frame, before the first write.
        if (vol.changed || pan.changed || mute_clicked || solo_clicked) {
            // One step per edit: a knob drag's later frames go into the step its first change made.
            if (vol.edit_started || pan.edit_started || mute_clicked || solo_clicked) ctx.push_undo(project);
            // Both knobs' values: a NaN the user did not touch stays as stored.
            if (vol.changed) track.volume_db = vol.value;
            if (pan.changed) track.pan = pan.value;
            if (mute_clicked) track.mute = !track.mute;
            if (solo_clicked) track.solo = !track.solo;
            ctx.edited = true;
        }

        const ImVec2 content_min(std::max(lx + 269, base_clip.Min.x), t + 3), content_max(right, t + 45);
        if (clip) {
            list->PushClipRect(content_min, content_max, true);
            draw_clip(list, track, *clip, view.waveforms.of(*clip), song, lx, right, t, view.clip_columns[i]);
            list->PopClipRect();
        } else if (!audio_track && !track.notes.empty() && t <= base_clip.Max.y && t + kRowHeight >= base_clip.Min.y) {
            // Rows scrolled out of the panel draw no notes.
            const ui::Rgba colour = current ? accent : faded(accent);
            list->PushClipRect(content_min, content_max, true);
            // The refresh must come first: the overview reads the index's pitch range and
            // overlaps, and reuses its kept bars only when the index is current.
            ctx.roll_edit.note_indices[i].refresh(track.notes, ctx.revision);
            draw_note_overview(list, track, ctx.roll_edit.note_indices[i], view.overview_notes, song, colour.packed(),
                               lx, right, t, ctx.revision, view.overview_bars[i]);
            list->PopClipRect();
        }
    }

    list->PushClipRect(timeline_min, timeline_max, true);
    // The edit cursor is rounded to a whole point to stay one sharp column. The playhead below is
    // not rounded, so it can move by fractions of a point, and is 1.5 points wide.
    const float cx = std::round(static_cast<float>(song.x_of_time(ctx.cursor_time)));
    column_line(list, cx, rows_top, rows_bottom, ui::colour(ui::Colour::Accent).at_alpha(128).packed());
    if (ctx.playhead) {
        const float px_play = static_cast<float>(song.x_of_time(*ctx.playhead));
        list->AddRectFilled({px_play - 0.25f, rows_top}, {px_play + 1.25f, rows_bottom},
                            ui::colour(ui::Colour::Accent).packed());
    }
    list->PopClipRect();

    // The clips lie above the seek area: the first item under the pointer
    // takes it, so their zones are interacted first.
    clip_gestures(view, ctx, song, lx, right, rows_top);

    // With no tracks the timeline has no height, so there is nothing to interact with.
    if (n > 0) {
        ui::Response seek = ui::interact("overview", ImRect(timeline_min, timeline_max), ui::Sense::ClickAndDrag);
        // A click or a drag seeks, and a drag does so in each of its frames. ImGui can report an
        // invalid mouse position, which must not be turned into a time.
        if ((seek.clicked || seek.dragged) && ImGui::IsMousePosValid())
            seek_to_pointer(ctx, song, ImGui::GetIO().MousePos.x);
    }

    // Choosing the colour the track already has pushes no undo step.
    if (colour_choice && colour_choice_differs(project, *colour_choice)) {
        ctx.push_undo(project);
        project.tracks[colour_choice->track].color = colour_choice->color;
        ctx.edited = true;
    }
    // Runs after the loop, when no reference to a row's track is in use any more, so tracks may be
    // erased or swapped.
    if (menu_command && menu_command->track < project.tracks.size()) {
        const size_t k = menu_command->track;
        const std::string& c = menu_command->command;
        if (c == "rename") {
            view.renaming = k;
            // Must be set together with the index, or the check at the top of the next frame would
            // close the field at once.
            view.renaming_track = &project.tracks[k];
            view.rename_buffer = project.tracks[k].name;
            view.focus_rename = true;
        } else if (c == "delete") {
            ctx.push_undo(project);
            project.tracks.erase(project.tracks.begin() + static_cast<std::ptrdiff_t>(k));
            // Called after the erase, since it expects the shortened list but the old indices.
            ctx.current_track = current_after_delete(project, ctx.current_track, k);
            ctx.selection_reset = true;
            ctx.edited = true;
            // Tracks after k have moved down one place, so an index held by a rename or a clip
            // drag may now name another track.
            view.renaming.reset();
            view.clip_drag.reset();
        } else if ((c == "up" && k > 0) || (c == "down" && k + 1 < project.tracks.size())) {
            // The condition above rules out k - 1 wrapping and k + 1 passing the end.
            const size_t k2 = c == "up" ? k - 1 : k + 1;
            ctx.push_undo(project);
            std::swap(project.tracks[k], project.tracks[k2]);
            // The same track stays current under its new index, so selection_reset is not raised
            // as it is for a delete.
            ctx.current_track = current_after_swap(ctx.current_track, k, k2);
            ctx.edited = true;
        }
    }
}

}  // namespace tracks
