// The song view: the add-track buttons and the song ruler on its first line,
// the track rows in a vertical scroll area, and the song's horizontal scroll
// bar in a strip under them. It owns the horizontal view of the song: its
// length, zoom and scroll, and the jumps that follow the play cursor.
#include "tracks/song_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "model/track_edits.h"
#include "tracks/track_rows.h"
#include "ui/painter.h"
#include "ui/style.h"
#include "widgets/widgets.h"

namespace tracks {

double SongFrame::time_at(double x) const {
    return tempo->ticks_to_seconds(std::max(0.0, (x - x0) / px + s) * kTicksPerBar);
}

std::string audio_cache_key(const std::string& audio, const std::optional<std::string>& project_path) {
    if (!project_path) return resolve_audio_path(audio, std::nullopt).string();
    return resolve_audio_path(audio, std::filesystem::path(*project_path)).string();
}

namespace {

// The latest end of the tracks, `notes_end(t)` giving a note track's.
template <class NotesEnd>
double latest_track_end(const Project& project, const TempoMap& tempo, const DecodedAudioCache& cache,
                        const std::optional<std::string>& project_path, NotesEnd notes_end) {
    if (project.tracks.empty()) return 31.2;
    double latest = 30.0;
    for (size_t t = 0; t < project.tracks.size(); ++t) {
        const TrackData& track = project.tracks[t];
        double end = 0.0;
        if (!track.audio) {
            end = notes_end(t);
        } else {
            const auto it = cache.find(audio_cache_key(*track.audio, project_path));
            if (it != cache.end() && it->second) {
                const double len = static_cast<double>(it->second->frames()) / static_cast<double>(audio::kClipRate);
                end = audio_clip_end_time(track.span, tempo, len);
            }
        }
        latest = numeric::max_num(latest, end);
    }
    return 1.04 * latest;
}

}  // namespace

double song_length_seconds(const Project& project, const TempoMap& tempo, const DecodedAudioCache& cache,
                           const std::optional<std::string>& project_path) {
    return latest_track_end(project, tempo, cache, project_path, [&](size_t t) {
        double end = 0.0;
        for (const NoteData& note : project.tracks[t].notes)
            end = numeric::max_num(end, tempo.ticks_to_seconds(note.tick + note.len));
        return end;
    });
}

double song_length_seconds(const Project& project, const TempoMap& tempo, const DecodedAudioCache& cache,
                           const std::optional<std::string>& project_path, const std::vector<NoteIndex>& indices) {
    return latest_track_end(project, tempo, cache, project_path, [&](size_t t) {
        // The tempo map only grows with the tick: the latest note end is the
        // end of the note that ends last in ticks.
        const std::optional<double> last = t < indices.size() ? indices[t].last_end : std::nullopt;
        return last ? numeric::max_num(0.0, tempo.ticks_to_seconds(*last)) : 0.0;
    });
}

double ruler_label_step(double px_per_bar) {
    // The power of two found from the exponent of 34 / px, not by doubling
    // from 1: a song whose last note lies at a huge tick, zoomed out to fit,
    // has bars of a trillionth of a point and a step of 2^45 or more.
    constexpr double kLargest = 0x1p1023;
    if (!(px_per_bar > 0.0)) return kLargest;
    if (px_per_bar >= 34.0) return 1.0;
    const double want = 34.0 / px_per_bar;
    if (!std::isfinite(want)) return kLargest;
    int e = 0;
    std::frexp(want, &e);  // want = m x 2^e, 0.5 <= m < 1
    double k = std::ldexp(1.0, e - 1);
    while (k * px_per_bar < 34.0 && k < kLargest) k *= 2.0;
    while (k > 1.0 && (k / 2.0) * px_per_bar >= 34.0) k /= 2.0;
    return k;
}

RulerBars ruler_bars(double scroll, double visible, double px_per_bar) {
    RulerBars r;
    r.step = ruler_label_step(px_per_bar);
    const double f = std::floor(scroll);
    r.first = f - std::fmod(f, r.step);
    r.last = std::ceil(scroll + visible);
    if (!(r.last >= r.first) || !std::isfinite(r.last - r.first)) return r;
    // At most one bar per step in view and one on either side; far along a
    // long song the bars past the precision of a double fall on one place.
    const double in_view = std::floor((r.last - r.first) / r.step) + 1.0;
    const double bound = std::ceil(visible / r.step) + 2.0;
    r.n = numeric::saturate_cast<size_t>(std::min(in_view, bound));
    return r;
}

void zoom_song_view(SongView& view, double factor, double anchor_offset, double width, double song_bars) {
    const double old = view.px_per_bar;
    const double lowest = std::min(width / std::max(song_bars, 1.0), 80.0);
    const double now = std::min(400.0, std::max(lowest, factor * old));
    view.scroll_bars += anchor_offset / old - anchor_offset / now;
    // A zoom too small for a float stays the smallest one: zero would read
    // as no zoom at all.
    view.px_per_bar = std::max(static_cast<float>(now), std::numeric_limits<float>::min());
    view.follow = false;
}

void follow_cursor(SongView& view, double cursor_bars, double visible, bool playing, bool follow_setting) {
    const double s = view.scroll_bars;
    if (cursor_bars < s || cursor_bars > s + visible) {
        if (view.follow && (!playing || follow_setting)) view.scroll_bars = std::max(cursor_bars, 0.0);
    } else {
        view.follow = true;
    }
}

double clamp_song_scroll(double scroll, double song_bars, double visible) {
    return std::min(std::max(song_bars - 0.9 * visible, 0.0), std::max(scroll, 0.0));
}

void seek_roll_view(RollView& roll, double beats) {
    if (beats < roll.scroll_beats || beats > roll.scroll_beats + roll.visible_beats)
        roll.scroll_beats = std::max(0.0, beats - 0.1 * roll.visible_beats);
    roll.follow_armed = true;
}

SongScrollBar song_scroll_bar(double scroll, double song_bars, double visible, double width, double x0) {
    SongScrollBar bar;
    const double total = std::max({song_bars, scroll + visible, 0.000001});
    if (!(total > visible)) return bar;
    bar.shown = true;
    bar.thumb_width = std::max(visible / total * width, 30.0);
    bar.travel = std::max(width - bar.thumb_width, 1.0);
    bar.max_scroll = std::max(song_bars - 0.9 * visible, 0.0);
    const double f = std::clamp(scroll / std::max(song_bars - 0.9 * visible, 0.000001), 0.0, 1.0);
    bar.thumb_left = x0 + f * bar.travel;
    return bar;
}

}  // namespace tracks

namespace {

std::optional<AddTrackChoice> add_track_buttons(ui::Frame* frame) {
    std::optional<AddTrackChoice> choice;
    if (!frame) return choice;
    if (widgets::hover_text(widgets::icon_text_button(*frame, widgets::IconKind::Voice, "Add vocal", true),
                            "Add a vocal track")
            .clicked)
        choice = AddTrackChoice::Vocal;
    ImGui::SameLine();
    if (widgets::hover_text(widgets::icon_text_button(*frame, widgets::IconKind::AddAudio, "Add audio", true),
                            "Import a WAV, MP3... as an audio track (backing, guide vocal)")
            .clicked)
        choice = AddTrackChoice::Audio;
    return choice;
}

}  // namespace

std::optional<AddTrackChoice> draw_song_view(SongView& view, TrackPanelContext& ctx) {
    using namespace tracks;
    // 1. The frame's tempo map and the song's length.
    const TempoMap tempo = project_tempo_map(ctx.project);
    refresh_note_indices(ctx.roll_edit.note_indices, ctx.project, ctx.revision);
    const double length =
        song_length_seconds(ctx.project, tempo, ctx.audio_cache, ctx.project_path, ctx.roll_edit.note_indices);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;

    // 2. The first line: the add-track buttons, at least 28 points tall.
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float panel_right = c.x + ImGui::GetContentRegionAvail().x;
    const float b = c.y + ImGui::GetContentRegionAvail().y;
    ImGui::BeginGroup();
    const std::optional<AddTrackChoice> choice = add_track_buttons(ctx.frame);
    ImGui::EndGroup();
    const float top = c.y;
    const float b1 = std::max(ImGui::GetItemRectMax().y, top + 28.0f);

    // 3. The ruler's place.
    const float x0 = c.x + kHeaderWidth;
    const float right = view.rows_right > 0.0f ? std::max(x0 + 50.0f, view.rows_right) : panel_right;
    const ImRect ruler(x0, top, right, b1);
    const double width = right - x0;
    const double song_bars = tempo.seconds_to_ticks(length) / kTicksPerBar;

    // 4. Zoom and scroll, while the pointer is over the song area.
    if (!(view.px_per_bar > 0.0f) || !std::isfinite(view.px_per_bar)) view.px_per_bar = 80.0f;
    if (!std::isfinite(view.scroll_bars)) view.scroll_bars = 0.0;
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid();
    if (ctx.frame && pointer_known && ImRect(x0, top, right, b).Contains(io.MousePos)) {
        const float factor = ctx.frame->zoom_factor;
        if (factor != 1.0f && std::isfinite(factor) && factor > 0.0f)
            zoom_song_view(view, factor, io.MousePos.x - x0, width, song_bars);
        const float dx = ctx.frame->scroll_delta.x;
        if (dx != 0.0f && std::isfinite(dx)) {
            view.scroll_bars -= dx / view.px_per_bar;
            view.follow = false;
        }
    }

    // 5. Follow the cursor; 6. keep the song in view.
    const double visible = width / view.px_per_bar;
    const double cursor = ctx.playhead ? *ctx.playhead : ctx.cursor_time;
    follow_cursor(view, tempo.seconds_to_ticks(cursor) / kTicksPerBar, visible, ctx.playhead.has_value(),
                  ctx.roll_edit.roll_view.follow_playhead);
    view.scroll_bars = clamp_song_scroll(view.scroll_bars, song_bars, visible);
    SongFrame song{x0, view.scroll_bars, view.px_per_bar, &tempo};

    // 7. The ruler's labels.
    const RulerBars bars = ruler_bars(song.s, visible, song.px);
    {
        ui::DrawListPainter painter = ui::DrawListPainter::current_window(ctx.fonts);
        painter.set_clip(ImRect(std::max(ruler.Min.x, painter.clip().Min.x), ruler.Min.y, ruler.Max.x, ruler.Max.y));
        list->PushClipRect(ruler.Min, ruler.Max, true);
        ImFont* font = ctx.fonts ? ctx.fonts->get(ui::FontFamily::Proportional, 12.0f) : nullptr;
        const float h = font ? font->CalcTextSizeA(12.0f, 1e9f, 0.0f, "0").y : 12.0f;
        for (size_t i = 0; i < bars.count(); ++i) {
            const double bar = bars.at(i);
            const float x = std::round(static_cast<float>(song.x_of_bar(bar)));
            list->PrimReserve(6, 4);
            list->PrimRect({x, b1 - 8}, {x + 1, b1}, ui::colour(ui::Colour::SongRulerTick).packed());
            char label[32];
            const auto end = fmt::format_to_n(label, sizeof label - 1, "{}", bar + 1).out;
            painter.text({x + 4, b1 - 2 - h}, ui::FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::MutedText),
                         std::string(label, end));
        }
        list->PopClipRect();
    }

    // 8. The ruler seeks; pressing and dragging scrubs.
    {
        const ui::Response r = ui::interact("song_ruler", ruler, ui::Sense::ClickAndDrag);
        if ((r.clicked || r.dragged) && pointer_known) seek_to_pointer(ctx, song, io.MousePos.x);
    }

    // 9. The song's scroll bar, under the rows.
    const SongScrollBar bar = song_scroll_bar(view.scroll_bars, song_bars, visible, width, x0);
    if (bar.shown) {
        const ui::Response r = ui::interact("song_scroll", ImRect(x0, b - 10, right, b + 1), ui::Sense::ClickAndDrag);
        const double tx = bar.thumb_left, w = bar.thumb_width;
        if (r.dragged) {
            view.scroll_bars += r.drag_delta.x / bar.travel * bar.max_scroll;
        } else if (r.clicked && pointer_known) {
            const ImVec2 p = io.MousePos;
            if (p.x < tx || p.x > tx + w || p.y < b - 8 || p.y > b - 1)
                view.scroll_bars = (p.x - x0 - w / 2) / bar.travel * bar.max_scroll;
        }
        if (r.dragged || r.clicked) {
            view.scroll_bars = std::clamp(view.scroll_bars, 0.0, bar.max_scroll);
            view.follow = false;
        }
        list->AddRectFilled(
            {static_cast<float>(tx), b - 7}, {static_cast<float>(tx + w), b - 2},
            ui::colour((r.hovered || r.dragged) ? ui::Colour::SongScrollThumbHovered : ui::Colour::SongScrollThumb)
                .packed(),
            3.0f);
    }

    // 10. The rows in a vertical scroll area (popups of the rows keep the
    // usual spacing between their items).
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 7.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::colour(ui::Colour::FieldFill).packed());
    ImGui::SetCursorScreenPos(ImVec2(c.x, b1));
    const float rows_height = std::max(b - b1 - 11.0f, 10.0f);
    if (ImGui::BeginChild("rows", ImVec2(panel_right - c.x, rows_height), false, ImGuiWindowFlags_NoBackground)) {
        draw_track_list(view, ctx, bars, song);
    }
    ImGui::EndChild();
    // 11. The strip of the scroll bar, right under the rows: the rows are
    // placed by hand, so no spacing is left between the parts.
    ImGui::SetCursorScreenPos(ImVec2(c.x, b1 + rows_height));
    ImGui::Dummy(ImVec2(1.0f, 11.0f));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return choice;
}
