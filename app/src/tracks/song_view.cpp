// The song view's track rows: per track its header (colour strip, number,
// name and detail, volume and pan knobs, mute and solo) and its timeline
// (bar grid and a miniature of the notes), the play cursor over all rows and
// the seek area. The ruler and the overview strip above the rows are still to
// come; the rows start at the panel's top.
#include "tracks/song_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/numeric.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "model/engine_notes.h"
#include "model/track_edits.h"
#include "shell/widgets.h"
#include "tracks/track_controls.h"
#include "tracks/track_menu.h"
#include "tracks/track_rows.h"
#include "ui/frame.h"
#include "ui/painter.h"

namespace {

using tracks::kHeaderWidth;
using tracks::kRowHeight;

constexpr ui::Rgba kRowCurrent = ui::Rgba::rgb(0x26, 0x27, 0x2b);
constexpr ui::Rgba kRowOther = ui::Rgba::rgb(0x1c, 0x1d, 0x20);
constexpr ui::Rgba kRowLine = ui::Rgba::rgb(0x2a, 0x2c, 0x30);
constexpr ui::Rgba kNumber = ui::Rgba::rgb(0x14, 0x15, 0x17);
constexpr ui::Rgba kNameCurrent = ui::Rgba::rgb(0xf4, 0xef, 0xe6);
constexpr ui::Rgba kName = ui::Rgba::rgb(0xc9, 0xcb, 0xcf);
constexpr ui::Rgba kDetail = ui::Rgba::rgb(0x8c, 0x90, 0x97);
constexpr ui::Rgba kMissing = ui::Rgba::rgb(0xff, 0x6a, 0x3d);
constexpr ui::Rgba kBarLine = ui::Rgba::rgb(0x34, 0x36, 0x3b);
constexpr ui::Rgba kBeatLine = ui::Rgba::rgb(0x23, 0x24, 0x28);
constexpr ui::Rgba kOverlap = ui::Rgba::rgb(0x55, 0x57, 0x5d);
constexpr ui::Rgba kCursor = ui::Rgba{0xff, 0x6a, 0x3d, 128};
constexpr ui::Rgba kPlaying = ui::Rgba::rgb(0xff, 0x6a, 0x3d);

ui::Rgba faded(ui::Rgba c) {
    auto f = [](uint8_t v) { return static_cast<uint8_t>(std::lround(v * 0.75)); };
    return ui::Rgba{f(c.r), f(c.g), f(c.b), f(c.a)};
}

ImVec2 text_size(const ui::FontTable* fonts, ui::FontFamily family, float size, const std::string& text) {
    if (!fonts) return {0, 0};
    ImFont* f = fonts->get(family, size);
    if (!f) return {0, 0};
    return f->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

constexpr ui::Rgba kClipBox = ui::Rgba::rgb(0x24, 0x26, 0x2a);
constexpr ui::Rgba kWaveform = ui::Rgba::rgb(0x7c, 0x80, 0x88);
constexpr ui::Rgba kClipEdge = ui::Rgba::rgb(0xd8, 0xda, 0xde);

const audio::DecodedAudio* cached_audio(const TrackPanelContext& ctx, const TrackData& track) {
    if (!track.audio) return nullptr;
    const auto it = ctx.audio_cache.find(resolve_audio_path(*track.audio, ctx.project_path).string());
    return it == ctx.audio_cache.end() || !it->second ? nullptr : it->second.get();
}

}  // namespace

std::optional<TrackListRequest> draw_song_view(SongView& view, TrackPanelContext& ctx) {
    Project& project = ctx.project;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ui::DrawListPainter painter = ui::DrawListPainter::current_window(ctx.fonts);
    const ui::FontTable* fonts = painter.fonts();
    const size_t n = project.tracks.size();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, kHeaderWidth + 1.0f);
    const float lx = top_left.x;
    const float right = lx + width;
    const float rows_top = top_left.y;
    const float rows_bottom = rows_top + kRowHeight * static_cast<float>(n);
    ImGui::Dummy(ImVec2(width, kRowHeight * static_cast<float>(n)));
    view.rows_right = right;
    const float x0 = lx + kHeaderWidth;
    const double px = std::max(view.px_per_bar, 1.0);
    const double s = view.scroll_bars;
    auto bar_x = [&](double bar) { return static_cast<float>(std::round(x0 + (bar - s) * px)); };
    const TempoMap tempo = project_tempo_map(project);
    const double ticks_per_bar = tempo.resolution * 4.0;
    const ImRect base_clip = painter.clip();
    const ImRect timeline_clip(x0, rows_top, right, rows_bottom);

    auto time_x = [&](double seconds) {
        return static_cast<float>(x0 + (tempo.seconds_to_ticks(seconds) / ticks_per_bar - s) * px);
    };
    auto time_at = [&](float x) { return tempo.ticks_to_seconds(std::max(s + (x - x0) / px, 0.0) * ticks_per_bar); };
    auto clip_place = [&](const TrackData& track, const audio::DecodedAudio& audio) {
        tracks::ClipPlace c;
        const double len = static_cast<double>(audio.frames()) / 48000.0;
        c.a = std::isfinite(track.span.at) ? tempo.ticks_to_seconds(std::max(track.span.at, 0.0)) : 0.0;
        std::tie(c.st, c.en) = audio_clip_source_range(track.span, len);
        c.cx0 = time_x(c.a);
        c.cx1 = time_x(c.a + (c.en - c.st));
        return c;
    };
    // Bars in view.
    const double first_bar = std::floor(std::max(s, 0.0));
    const double last_bar = s + (right - x0) / px + 1.0;

    std::optional<tracks::TrackMenuCommand> menu_command;
    std::optional<tracks::TrackColourChoice> colour_choice;
    for (size_t i = 0; i < n; ++i) {
        TrackData& track = project.tracks[i];
        const float t = rows_top + kRowHeight * static_cast<float>(i);
        const bool audio_track = track.audio.has_value();
        const bool current = !audio_track && i == ctx.current_track;
        const ui::Rgba accent = tracks::track_accent(track, i);
        painter.set_clip(base_clip);
        painter.rect_filled({lx, t}, {right, t + kRowHeight}, 0.0f, current ? kRowCurrent : kRowOther);
        painter.line({lx, t + kRowHeight}, {right, t + kRowHeight}, ui::Stroke{1.0f, kRowLine});

        painter.set_clip(timeline_clip);
        for (double b = first_bar; b <= last_bar; b += 1.0) {
            painter.line({bar_x(b), t}, {bar_x(b), t + kRowHeight}, ui::Stroke{1.0f, kBarLine});
            if (px >= 60.0)
                for (double q : {0.25, 0.5, 0.75})
                    painter.line({bar_x(b + q), t}, {bar_x(b + q), t + kRowHeight}, ui::Stroke{1.0f, kBeatLine});
        }
        painter.set_clip(base_clip);

        painter.rect_filled({lx, t}, {lx + 18, t + kRowHeight}, 0.0f, accent);
        const std::string number = fmt::format("{}", i + 1);
        const ImVec2 ns = text_size(fonts, ui::FontFamily::Strong, 12.0f, number);
        painter.text({lx + 9 - ns.x / 2, t + 10 - ns.y / 2}, ui::FontFamily::Strong, 12.0f, kNumber, number);

        std::string detail;
        bool missing = false;
        if (!audio_track) {
            detail = track.voice.name;
        } else {
            const auto key = resolve_audio_path(*track.audio, ctx.project_path).string();
            missing = !ctx.audio_cache.contains(key);
            detail = (missing ? "audio file missing: " : "audio, ") + file_name(*track.audio);
        }
        const ImRect name_area(lx + 24, t + 4, lx + 144, t + 44);
        const ImGuiID name_id = window->GetID(fmt::format("trk_name{}", i).c_str());
        if (view.renaming == i) {
            ImGui::SetCursorScreenPos({lx + 24, t + 6});
            ImGui::SetNextItemWidth(120);
            if (view.focus_rename) {
                ImGui::SetKeyboardFocusHere();
                view.focus_rename = false;
            }
            ImGui::PushID(static_cast<int>(i));
            ImGui::InputText("##rename", &view.edit_text);
            const bool escape = ImGui::IsKeyPressed(ImGuiKey_Escape);
            const bool done = ImGui::IsItemDeactivated() || ImGui::IsKeyPressed(ImGuiKey_Enter);
            ImGui::PopID();
            if (escape) {
                view.renaming.reset();
            } else if (done) {
                if (auto name = tracks::rename_result(view.edit_text, track.name)) {
                    ctx.push_undo(project);
                    track.name = *name;
                    ctx.edited = true;
                }
                view.renaming.reset();
            }
        } else {
            painter.set_clip(name_area);
            const ImVec2 ts = text_size(fonts, ui::FontFamily::Strong, 14.0f, track.name);
            painter.text({lx + 24, t + 15 - ts.y / 2}, ui::FontFamily::Strong, 14.0f, current ? kNameCurrent : kName,
                         track.name);
            const ImVec2 ds = text_size(fonts, ui::FontFamily::Proportional, 12.0f, detail);
            painter.text({lx + 24, t + 33 - ds.y / 2}, ui::FontFamily::Proportional, 12.0f,
                         missing ? kMissing : kDetail, detail);
            painter.set_clip(base_clip);
            ui::Response r = ui::interact(name_id, name_area, ui::Sense::Click);
            shell::hover_text(r, audio_track ? fmt::format("{}: {}", track.name, detail)
                                             : fmt::format("{}: {}, {} notes", track.name, detail, track.notes.size()));
            if (r.clicked && !audio_track && i != ctx.current_track) {
                ctx.current_track = i;
                ctx.selection_reset = true;
            }
            const std::string menu_id = fmt::format("trk_menu{}", i);
            if (r.secondary_clicked) ImGui::OpenPopup(menu_id.c_str());
            if (ImGui::BeginPopup(menu_id.c_str())) {
                tracks::draw_track_context_menu(menu_command, i, project.tracks, colour_choice);
                ImGui::EndPopup();
            }
            if (r.double_clicked) {
                view.renaming = i;
                view.edit_text = track.name;
                view.focus_rename = true;
            }
        }

        ImGui::PushID(static_cast<int>(i));
        const auto [vol_changed, vol] =
            tracks::knob(painter, "vol", {lx + 164, t + 18}, track.volume_db, -40.0, 6.0, 0.5, false,
                         "Volume: drag up or down, arrow keys, double-click for 0 dB");
        const auto [pan_changed, pan] = tracks::knob(painter, "pan", {lx + 200, t + 18}, track.pan, -1.0, 1.0, 0.01,
                                                     true, "Pan: drag up or down, arrow keys, double-click for centre");
        const std::string vl = tracks::volume_label(vol);
        const std::string pl = tracks::pan_label(pan);
        const ImVec2 vs = text_size(fonts, ui::FontFamily::Monospace, 10.0f, vl);
        const ImVec2 ps = text_size(fonts, ui::FontFamily::Monospace, 10.0f, pl);
        painter.text({lx + 164 - vs.x / 2, t + 38 - vs.y / 2}, ui::FontFamily::Monospace, 10.0f, kName, vl);
        painter.text({lx + 200 - ps.x / 2, t + 38 - ps.y / 2}, ui::FontFamily::Monospace, 10.0f, kName, pl);
        const bool mute_clicked =
            tracks::toggle_letter_button(painter, "m", ImRect(lx + 238, t + 5, lx + 260, t + 23), track.mute, "M",
                                         ui::Rgba::rgb(0x5a, 0x2d, 0x22), ui::Rgba::rgb(0xff, 0xb3, 0x9a), "Mute");
        const bool solo_clicked =
            tracks::toggle_letter_button(painter, "s", ImRect(lx + 238, t + 25, lx + 260, t + 43), track.solo, "S",
                                         ui::Rgba::rgb(0x5a, 0x4a, 0x1c), ui::Rgba::rgb(0xf0, 0xc2, 0x4b), "Solo");
        ImGui::PopID();
        if (vol_changed || pan_changed || mute_clicked || solo_clicked) {
            ctx.push_undo(project);
            if (vol_changed) track.volume_db = vol;
            if (pan_changed) track.pan = pan;
            if (mute_clicked) track.mute = !track.mute;
            if (solo_clicked) track.solo = !track.solo;
            ctx.edited = true;
        }

        if (const audio::DecodedAudio* audio = cached_audio(ctx, track)) {
            const tracks::ClipPlace c = clip_place(track, *audio);
            const float vx0 = std::max(c.cx0, lx + 269), vx1 = std::min(c.cx1, right);
            if (vx1 > vx0) {
                painter.set_clip(ImRect(std::max(lx + 269, base_clip.Min.x), t + 3, right, t + 45));
                painter.rect_filled({vx0, t + 3}, {vx1, t + 45}, 2.0f, kClipBox);
                const std::span<const audio::WaveformPoint> wave = audio->waveform;
                if (!wave.empty()) {
                    const double len = static_cast<double>(audio->frames()) / 48000.0;
                    const double rate = static_cast<double>(wave.size()) / std::max(len, 0.000001);
                    const double off = c.st - c.a;
                    const float mid = t + 24, half = 18.9f;
                    double t1 = time_at(vx0);
                    for (float x = vx0; x < vx1; x += 1.0f) {
                        const double t0 = t1;
                        t1 = time_at(x + 1.0f);
                        const size_t i0 =
                            std::min(numeric::saturate_cast<size_t>(std::max((t0 + off) * rate, 0.0)), wave.size() - 1);
                        const size_t i1 = numeric::saturate_cast<size_t>(std::max((t1 + off) * rate, 0.0));
                        const auto [lo, hi] = tracks::waveform_column(wave, i0, i1);
                        painter.line({x + 0.5f, mid - hi * half}, {x + 0.5f, mid - lo * half},
                                     ui::Stroke{1.0f, kWaveform});
                    }
                }
                painter.set_clip(base_clip);
            }
        }
        if (!audio_track && !track.notes.empty()) {
            painter.set_clip(ImRect(std::max(lx + 269, base_clip.Min.x), t + 3, right, t + 45));
            double lo = track.notes.front().pitch, hi = lo;
            for (const NoteData& note : track.notes) {
                lo = std::min(lo, note.pitch);
                hi = std::max(hi, note.pitch);
            }
            const double range = std::max(hi - lo, 1.0);
            const std::vector<bool> overlap = note_overlap_flags(track.notes);
            const ui::Rgba colour = current ? accent : faded(accent);
            for (size_t k = 0; k < track.notes.size(); ++k) {
                const NoteData& note = track.notes[k];
                const float xs = static_cast<float>(x0 + (note.tick / ticks_per_bar - s) * px);
                const float xe = static_cast<float>(x0 + ((note.tick + note.len) / ticks_per_bar - s) * px);
                if (xs > right || xe < lx + 269) continue;
                const float y = static_cast<float>((t + 39) - (note.pitch - lo) / range * 30.0);
                painter.rect_filled({xs, y - 1.5f}, {std::max(xe - 1, xs + 1.5f), y + 1.5f}, 1.0f,
                                    k < overlap.size() && overlap[k] ? kOverlap : colour);
            }
            painter.set_clip(base_clip);
        }
    }

    painter.set_clip(timeline_clip);
    const float cx = time_x(ctx.cursor_time);
    painter.line({cx, rows_top}, {cx, rows_bottom}, ui::Stroke{1.0f, kCursor});
    if (ctx.playhead) {
        const float px_play = time_x(*ctx.playhead);
        painter.line({px_play, rows_top}, {px_play, rows_bottom}, ui::Stroke{1.5f, kPlaying});
    }
    painter.set_clip(base_clip);

    // Clip gestures, before the seek area: the first item under the pointer
    // takes it, so the clips lie above the seek area and the edges above the body.
    bool dragged_any = false;
    for (size_t k = 0; k < n; ++k) {
        TrackData& track = project.tracks[k];
        const audio::DecodedAudio* audio = cached_audio(ctx, track);
        if (!audio) continue;
        const float t = rows_top + kRowHeight * static_cast<float>(k);
        const double len = static_cast<double>(audio->frames()) / 48000.0;
        const tracks::ClipPlace c = clip_place(track, *audio);
        const float w = tracks::clip_edge_width(c.cx1 - c.cx0);
        struct Zone {
            tracks::ClipDragMode mode;
            float from, to;
        };
        const Zone zones[] = {
            {tracks::ClipDragMode::TrimStart, std::max(c.cx0 - 2, lx + 268), std::min(c.cx0 + w, right)},
            {tracks::ClipDragMode::TrimEnd, std::max(c.cx1 - w, lx + 268), std::min(c.cx1 + 2, right)},
            {tracks::ClipDragMode::Move, std::max(c.cx0, lx + 268), std::min(c.cx1, right)},
        };
        for (const Zone& z : zones) {
            const bool in_progress = view.clip_drag && view.clip_drag->track == k && view.clip_drag->mode == z.mode;
            if (!(z.to > z.from) && !in_progress) continue;
            const ImRect zone(z.from, t + 3, std::max(z.to, z.from), t + 45);
            const std::string id = fmt::format("audio{}_{}", k, static_cast<int>(z.mode));
            const ui::Response r = ui::interact(
                id.c_str(), zone, z.mode == tracks::ClipDragMode::Move ? ui::Sense::ClickAndDrag : ui::Sense::Drag);
            if (r.hovered || in_progress) {
                ImGui::SetMouseCursor(z.mode == tracks::ClipDragMode::Move ? ImGuiMouseCursor_Hand
                                                                           : ImGuiMouseCursor_ResizeEW);
                if (z.mode != tracks::ClipDragMode::Move) {
                    const float ex = z.mode == tracks::ClipDragMode::TrimStart ? c.cx0 + 1 : c.cx1 - 1;
                    painter.set_clip(timeline_clip);
                    painter.line({ex, t + 3}, {ex, t + 45}, ui::Stroke{2.0f, kClipEdge});
                    painter.set_clip(base_clip);
                }
            }
            const bool pointer_known = ImGui::IsMousePosValid();
            if (z.mode == tracks::ClipDragMode::Move && r.clicked && pointer_known)
                ctx.cursor_time = std::max(0.0, time_at(ImGui::GetIO().MousePos.x));
            if (r.drag_started && pointer_known) {
                ctx.push_undo(project);
                view.clip_drag = tracks::ClipDrag{k, ImGui::GetIO().MouseClickedPos[0].x, z.mode, track.span};
            }
            if (r.dragged && pointer_known && view.clip_drag && view.clip_drag->track == k &&
                view.clip_drag->mode == z.mode) {
                dragged_any = true;
                const double grid = ImGui::GetIO().KeyAlt ? 0.0 : ctx.snap_ticks;
                const double d = (ImGui::GetIO().MousePos.x - view.clip_drag->press_x) / px * ticks_per_bar;
                const AudioSpan next = tracks::clip_drag_span(z.mode, view.clip_drag->snapshot, tempo, len, d, grid);
                if (!(next == track.span)) {
                    track.span = next;
                    ctx.edited = true;
                }
            }
        }
    }
    if (view.clip_drag && (view.clip_drag->track >= n || (!dragged_any && !ImGui::IsAnyMouseDown())))
        view.clip_drag.reset();

    if (n > 0) {
        ui::Response seek = ui::interact("overview", timeline_clip, ui::Sense::ClickAndDrag);
        if ((seek.clicked || seek.dragged || seek.pressed) && ImGui::IsMousePosValid()) {
            ctx.cursor_time = std::max(0.0, time_at(ImGui::GetIO().MousePos.x));
        }
    }

    if (colour_choice && tracks::colour_choice_differs(project, *colour_choice)) {
        ctx.push_undo(project);
        project.tracks[colour_choice->track].color = colour_choice->color;
        ctx.edited = true;
    }
    if (menu_command && menu_command->track < project.tracks.size()) {
        const size_t k = menu_command->track;
        const std::string& c = menu_command->command;
        if (c == "rename") {
            view.renaming = k;
            view.edit_text = project.tracks[k].name;
            view.focus_rename = true;
        } else if (c == "delete") {
            ctx.push_undo(project);
            project.tracks.erase(project.tracks.begin() + static_cast<std::ptrdiff_t>(k));
            ctx.current_track = tracks::current_after_delete(project, ctx.current_track, k);
            ctx.selection_reset = true;
            ctx.edited = true;
            view.renaming.reset();
            view.clip_drag.reset();
        } else if ((c == "up" && k > 0) || (c == "down" && k + 1 < project.tracks.size())) {
            const size_t k2 = c == "up" ? k - 1 : k + 1;
            ctx.push_undo(project);
            std::swap(project.tracks[k], project.tracks[k2]);
            ctx.current_track = tracks::current_after_swap(ctx.current_track, k, k2);
            ctx.edited = true;
        }
    }
    if (view.renaming && *view.renaming >= project.tracks.size()) view.renaming.reset();
    return std::nullopt;
}
