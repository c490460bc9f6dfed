// The song view in a headless window for the track list's tests: the panel
// fills the window, the rows start under the ruler line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "tracks/song_view.h"
#include "ui/headless.h"

namespace tracks_test {

// Default tracks, an audio track ("a.wav") where `audio` says so.
inline Project project_of(const std::vector<bool>& audio) {
    Project p;
    for (bool a : audio) {
        TrackData t;
        if (a) t.audio = "a.wav";
        p.tracks.push_back(t);
    }
    return p;
}

struct SongViewHarness {
    ui::HeadlessWindow window{ImVec2(900, 400)};
    Project project;
    DecodedAudioCache cache;
    size_t current = 0;
    RollEdit roll_edit;
    double cursor = 0.0;
    int undo_pushes = 0;
    std::function<void(const Project&)> push = [this](const Project&) { ++undo_pushes; };
    bool edited = false;
    bool reset = false;
    SongView view;
    std::optional<double> playhead;
    std::optional<std::string> path;
    double grid = 480.0;
    float zoom = 1.0f;  // this frame's Ctrl+wheel factor
    ImVec2 scroll{0, 0};
    std::function<bool(const std::string&)> loading;
    std::optional<AddTrackChoice> choice;
    uint64_t revision = 0;  // the project's revision the frame is given

    void frame() {
        window.frame([&](ui::Frame& f) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 400));
            ImGui::Begin("tracks", nullptr, ImGuiWindowFlags_NoDecoration);
            f.zoom_factor = zoom;
            f.scroll_delta = scroll;
            TrackPanelContext ctx{playhead, project, cache, current, roll_edit, cursor,  push,    edited,
                                  reset,    path,    grid,  f.fonts, &f,        loading, revision};
            choice = draw_song_view(view, ctx);
            ImGui::End();
        });
        zoom = 1.0f;
        scroll = ImVec2(0, 0);
    }
    // The rows area's left edge and top inside the window (after a frame).
    ImVec2 origin() const { return ImVec2(ImGui::GetStyle().WindowPadding.x, view.rows_top); }
    // The timeline's left edge.
    float x0() const { return origin().x + 268.0f; }
    // The bottom of the panel's area: the song scroll bar lies just above it.
    float bottom() const { return 400.0f - ImGui::GetStyle().WindowPadding.y; }
    // The vertices of the last frame painted in `colour`.
    size_t vertices_of(ImU32 colour) const {
        size_t n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data) return 0;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == colour) ++n;
        return n;
    }
};

}  // namespace tracks_test
