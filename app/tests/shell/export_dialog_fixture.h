// The export window in headless frames of a whole App: a temporary folder to
// export into, the fake file dialogs, the controls' rectangles for clicks, and
// what the window said in the last frame (its accessibility records, from the
// title "Export audio" on).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_for_tests.h"
#include "fake_file_dialogs.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "shell/export_actions.h"
#include "sound_test_support.h"
#include "ui/headless.h"

namespace export_test {

namespace fs = std::filesystem;

struct TempFolder : sound_test::TempFolder {
    TempFolder() : sound_test::TempFolder("tessaryn_export_dialog_") {}
};

inline TrackData vocal_track(const TrackData& like, std::string name, double volume_db = 0.0, double pan = 0.0) {
    TrackData t = like;
    t.name = std::move(name);
    t.notes = {shell_test::note_at(0, 960)};  // one second at 120 bpm
    t.volume_db = volume_db;
    t.pan = pan;
    t.mute = false;
    t.solo = false;
    return t;
}

struct DialogHarness {
    App app = shell_test::quiet_app();
    ui::HeadlessWindow window;
    shell_test::FakeFileDialogs dialogs;
    ControlRects rects;
    TempFolder folder;
    std::vector<ui::AccessNode> nodes;  // the window's records of the last frame

    DialogHarness() {
        app.services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs; };
        set_control_rects(&rects);
    }
    ~DialogHarness() { set_control_rects(nullptr); }

    // Three vocal tracks: "Lead", "Mid" at -6.5 dB and pan -0.35, "Pad".
    void three_tracks() {
        const TrackData like = app.project.tracks.at(0);
        app.project.tracks = {vocal_track(like, "Lead"), vocal_track(like, "Mid", -6.5, -0.35),
                              vocal_track(like, "Pad")};
    }
    // Opens the window as File > Export does, then points it at the folder.
    void open(const std::string& file_name = "song") {
        open_export_dialog(app);
        app.export_dialog.folder = folder.path.string();
        app.export_dialog.file_name = file_name;
        frame();
    }

    void frame() {
        rects.clear();
        window.frame([&](ui::Frame& f) {
            app.update(f);
            nodes.clear();
            bool in = false;
            for (const ui::AccessNode& n : f.access.nodes) {
                if (n.role == ui::AccessRole::Label && n.name == "Export audio") in = true;
                if (in) nodes.push_back(n);
            }
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until the path-status worker has answered for what is shown.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        frame();
        while (app.path_status.busy() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!app.path_status.busy()) frame();
        }
        frame();
    }
    bool shown() const { return !nodes.empty(); }

    ImVec2 centre(const std::string& name) {
        auto it = rects.find(name);
        EXPECT_NE(it, rects.end()) << "no control " << name;
        if (it == rects.end()) return ImVec2(-100, -100);
        return it->second.GetCenter();
    }
    void click_at(ImVec2 at) {
        window.move_pointer(at.x, at.y);
        frame();
        window.press();
        frame();
        window.release();
        frames(2);
    }
    void click(const std::string& name) { click_at(centre(name)); }

    std::optional<ui::AccessNode> node(ui::AccessRole role, const std::string& name) const {
        for (const ui::AccessNode& n : nodes)
            if (n.role == role && n.name == name) return n;
        return std::nullopt;
    }
    bool says(const std::string& text) const { return node(ui::AccessRole::Label, text).has_value(); }
    bool enabled(const std::string& button) const {
        auto n = node(ui::AccessRole::Button, button);
        EXPECT_TRUE(n) << "no button " << button;
        return n && n->enabled;
    }
    // The count line ("Writes ..." or "Tick at least one track.") and the rows below it.
    std::string count_text() const {
        for (const ui::AccessNode& n : nodes)
            if (n.role == ui::AccessRole::Label &&
                (n.name.starts_with("Writes ") || n.name == "Tick at least one track."))
                return n.name;
        return "";
    }
    std::vector<std::string> file_rows() const {
        std::vector<std::string> rows;
        bool in = false;
        for (const ui::AccessNode& n : nodes) {
            if (in && (n.role != ui::AccessRole::Label || n.name == "That folder does not exist.")) break;
            if (in) rows.push_back(n.name);
            if (n.role == ui::AccessRole::Label && n.name == count_text()) in = true;
        }
        return rows;
    }
    std::string path_text(const std::string& name) const { return (folder.path / name).string(); }
};

}  // namespace export_test
