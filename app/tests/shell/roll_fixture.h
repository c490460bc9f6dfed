// A roll frame built by hand for the roll's tests: a project, the App's
// fields the roll borrows, and a 1000 x 600 region at the origin.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "roll/roll_frame.h"

struct RollRig {
    Project project = Project::new_default();
    std::set<size_t> selection;
    double cursor = 0;
    std::vector<Project> undo;
    std::function<void(const Project&)> push = [this](const Project& p) { undo.push_back(p); };
    std::string status;
    bool edited = false;
    RollEdit edit;
    RollInputs in{std::nullopt, project, selection, cursor, push, status, edited, 0, 120.0, false, false, Tool::Select};
    ImRect region{0, 0, 1056, 622};

    RollRig() {
        edit.roll_view.top_pitch = 72;
        edit.pitch_line.inline_requests = true;
    }
    NoteData& add(double tick, double len, double pitch = 60, std::string lyric = "la") {
        project.tracks[0].notes.push_back(NoteData::from_lyric(std::move(lyric), tick, len, pitch));
        return project.tracks[0].notes.back();
    }
    // A frame whose notes are painted into a recording painter.
    RollFrame frame(ui::RecordingPainter& p) {
        RollFrame f(edit, in, region);
        clamp_view(edit.roll_view, f.layout);
        f.refresh_coords();
        paint_notes(f, p);
        return f;
    }
    // Screen point of a tick and pitch (middle of the row).
    ImVec2 at(const RollFrame& f, double tick, double pitch) const {
        return {f.coords.x(tick), f.coords.y(pitch) + edit.roll_view.px_per_semitone / 2};
    }
};
