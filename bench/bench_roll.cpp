// The piano roll: one headless frame of a 2,000-note track with its cached
// pitch line, one Move frame of 100 selected notes (gesture and pitch-line
// steps), a Move drag of all 2,000 through the window, and the time from
// editing one note of a 200-note phrase until its new line is cached.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "roll/pitchline.h"
#include "roll/roll_draw.h"
#include "roll/roll_frame.h"
#include "support/pointer_drag.h"
#include "ui/headless.h"

namespace {

struct Rig {
    Project project = Project::new_default();
    std::set<size_t> selection;
    double cursor = 0;
    std::function<void(const Project&)> push = [](const Project&) {};
    std::string status;
    bool edited = false;
    RollEdit edit;
    RollInputs in{std::nullopt, project, selection, cursor, push, status, edited, 0, 120.0, false, false, Tool::Select};

    explicit Rig(int notes, double spacing) {
        for (int i = 0; i < notes; ++i)
            project.tracks[0].notes.push_back(NoteData::from_lyric("la", i * spacing, spacing, 60.0 + (i * 7) % 12));
        edit.roll_view.top_pitch = 74;
    }

    // One frame of the roll alone, in a 1100 x 700 window.
    void draw(ui::Frame& f) {
        in.frame = &f;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 700));
        ImGui::Begin("roll", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_piano_roll(edit, ImRect(0, 0, 1056, 622), in);
        ImGui::End();
    }
};

void BM_RollDraw(benchmark::State& state) {
    // 150-tick notes at 8 points per beat: 400 of them across a 1000-point grid.
    Rig rig(2000, 150.0);
    rig.edit.roll_view.px_per_beat = 8.0f;
    rig.edit.roll_view.scroll_beats = 100.0;
    rig.edit.pitch_line.inline_requests = true;
    rig.in.revision = 1;  // nothing edits the project between frames
    ui::HeadlessWindow window({1100, 700});
    auto frame = [&](ui::Frame& f) { rig.draw(f); };
    window.frame(frame);  // computes the line once
    window.frame(frame);
    size_t in_view = 0;
    for (const NoteData& n : rig.project.tracks[0].notes) {
        const double b = n.tick / 480.0;
        if (b + n.len / 480.0 >= 100.0 && b <= 100.0 + 1000.0 / 8.0) ++in_view;
    }
    for (auto _ : state) window.frame(frame);
    state.counters["notes_in_view"] = static_cast<double>(in_view);
}
BENCHMARK(BM_RollDraw)->Unit(benchmark::kMicrosecond);

void BM_RollDrag(benchmark::State& state) {
    Rig rig(2000, 150.0);
    rig.edit.roll_view.px_per_beat = 8.0f;
    rig.edit.pitch_line.inline_requests = true;
    for (size_t i = 0; i < 100; ++i) rig.selection.insert(i);
    ui::RecordingPainter painter;
    RollFrame f(rig.edit, rig.in, ImRect(0, 0, 1056, 622));
    clamp_view(rig.edit.roll_view, f.layout);
    f.refresh_coords();
    auto_pitch_line(rig.edit.pitch_line, rig.project, 0);
    rig.edit.pitch_line.inline_requests = false;  // edits go to the worker, as in the program
    paint_notes(f, painter);
    const NoteData& first = rig.project.tracks[0].notes[0];
    const ImVec2 origin(f.coords.x(first.tick + first.len / 2), f.coords.y(first.pitch) + 9);
    ui::Response r;
    r.hovered = r.pressed = r.dragged = r.drag_started = true;
    r.press_origin = origin;
    r.pointer = origin;
    note_gestures(f, r, painter);
    r.drag_started = false;
    int step = 0;
    for (auto _ : state) {
        r.pointer =
            ImVec2(origin.x + static_cast<float>((step % 8) * 4), origin.y - static_cast<float>((step % 3) * 18));
        ++step;
        note_gestures(f, r, painter);
        auto_pitch_line(rig.edit.pitch_line, rig.project, 0);
        painter.shapes.clear();
    }
}
BENCHMARK(BM_RollDrag)->Unit(benchmark::kMicrosecond);

// A Move drag of all 2,000 notes through the headless window: the press on
// the first note, then one pointer step per frame (the whole roll frame: the
// gesture, its pitch-line request and the painting).
void BM_RollDragMany(benchmark::State& state) {
    Rig rig(2000, 150.0);
    rig.edit.roll_view.px_per_beat = 8.0f;
    for (size_t i = 0; i < 2000; ++i) rig.selection.insert(i);
    ui::HeadlessWindow window({1100, 700});
    auto frame = [&](ui::Frame& f) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        rig.draw(f);
    };
    window.frame(frame);
    window.frame(frame);
    RollFrame f(rig.edit, rig.in, ImRect(0, 0, 1056, 622));
    clamp_view(rig.edit.roll_view, f.layout);
    f.refresh_coords();
    const NoteData& first = rig.project.tracks[0].notes[0];
    const ImVec2 origin(f.coords.x(first.tick + first.len / 2), f.coords.y(first.pitch) + 9);
    drag_one_step_per_iteration(state, window, origin, frame);
    state.counters["moved"] = rig.edited ? 1.0 : 0.0;
}
BENCHMARK(BM_RollDragMany)->Unit(benchmark::kMicrosecond);

void BM_PitchLineLatency(benchmark::State& state) {
    Rig rig(200, 240.0);  // one phrase: the notes touch
    auto_pitch_line(rig.edit.pitch_line, rig.project, 0);
    while (rig.edit.pitch_line.pending) auto_pitch_line(rig.edit.pitch_line, rig.project, 0);
    int step = 0;
    for (auto _ : state) {
        rig.project.tracks[0].notes[100].pitch = 60.0 + (++step % 2);
        auto_pitch_line(rig.edit.pitch_line, rig.project, 0);
        while (rig.edit.pitch_line.pending) auto_pitch_line(rig.edit.pitch_line, rig.project, 0);
    }
}
BENCHMARK(BM_PitchLineLatency)->Unit(benchmark::kMillisecond);

}  // namespace
