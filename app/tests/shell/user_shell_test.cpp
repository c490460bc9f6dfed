// The shell as a user drives it through the whole App: shortcut rows that
// pick between two actions (the lyric shift's direction, Save and Save as,
// Open and New with and without unsaved changes, Export), the playback
// restart while the pointer holds the cursor and after the cursor moved, the
// end of a playback one frame before its last, a voice file named on the
// command line, the wordmark and the toolbar's "Exporting..." state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app_for_tests.h"
#include "fake_file_dialogs.h"
#include "imgui_internal.h"
#include "player/export_job.h"
#include "roll/view.h"
#include "shell/start.h"
#include "test_user.h"
#include "voices/voice_library.h"

namespace fs = std::filesystem;

namespace {

using shell_test::note_at;

// Drives the whole App with a test user's input, fake file dialogs and a folder on disk for saved
// songs. The lambdas hold `this`, so the object must stay where it was built. The constructor
// settles the window once, because the helpers below look up ImGui windows that exist only after a
// frame has drawn them.
struct ShellUser {
    shell_test::AppWithHost fixture;
    App& app = fixture.app;
    shell_test::FakeFileDialogs dialogs;
    ui::HeadlessWindow window;
    shell_test::TestUser user{window, [this](ui::Frame& f) { app.update(f); }};
    // The process id keeps test runs side by side apart. Objects in the same process share the
    // folder, so they must live one after another: each one's destructor clears it for the next.
    fs::path folder = fs::temp_directory_path() / ("tessaryn_user_" + std::to_string(::getpid()));

    ShellUser() {
        app.services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs; };
        app.roll_edit.pitch_line.inline_requests = true;
        fs::create_directories(folder);
        EXPECT_TRUE(user.settle());
    }
    ~ShellUser() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    TrackData& track() { return fixture.track(); }
    std::vector<std::string> lyrics() {
        std::vector<std::string> out;
        for (const NoteData& n : track().notes) out.push_back(n.lyric);
        return out;
    }
    static ImGuiWindow* window_named_from(const std::string& prefix) {
        // `rfind` from position 0 can match only at the start of the name, so the first window
        // whose name begins with the prefix is taken. None gives null, which the caller checks.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).rfind(prefix, 0) == 0) return w;
        return nullptr;
    }
    // A point on the roll's ruler at `tick`.
    ImVec2 roll_ruler_at(double tick) {
        ImGuiWindow* w = ImGui::FindWindowByName("roll");
        EXPECT_NE(w, nullptr);
        const RollLayout l = roll_layout(w ? w->Rect() : ImRect());
        const RollCoords c(l, app.roll_edit.roll_view);
        return {c.x(tick), (l.T + l.gy) / 2};
    }
    // The playback of a long note from the start.
    void play() {
        // At 960 ticks a second the note lasts 50 seconds, so the playback does not run out during
        // a test.
        track().notes = {note_at(0, 48000)};
        ASSERT_TRUE(app.play_from(0.0)) << app.status_text;
        // A single frame, since a running playback keeps asking for frames and the window would
        // not settle.
        user.frame();
    }
};

// ---------------------------------------------------------------- shortcut rows

// Four notes a, b, c, d with the middle two selected: shifting forward and
// back give different songs.
void lyric_notes(ShellUser& u) {
    u.track().notes = {NoteData::from_lyric("a", 0, 480, 60), NoteData::from_lyric("b", 480, 480, 60),
                       NoteData::from_lyric("c", 960, 480, 60), NoteData::from_lyric("d", 1440, 480, 60)};
    u.app.selected_notes = {1, 2};
}

// The expected lyrics come from the command itself, run on a second App without any keys, so the
// shortcut test checks only which direction the key chooses.
std::vector<std::string> shifted(bool forward) {
    ShellUser oracle;
    lyric_notes(oracle);
    oracle.app.run_note_command({.tag = NoteCommandTag::ShiftLyrics, .forward = forward});
    return oracle.lyrics();
}

TEST(UserShortcuts, CtrlShiftRightAndLeftShiftTheLyricsEachItsWay) {
    const std::vector<std::string> forward = shifted(true), back = shifted(false);
    // If both directions gave the same song, a key wired to the wrong one would pass unseen.
    ASSERT_NE(forward, back);
    for (bool right : {true, false}) {
        ShellUser u;
        lyric_notes(u);
        u.user.key(right ? SDLK_RIGHT : SDLK_LEFT, ui::ModCtrl | ui::ModShift);
        EXPECT_EQ(u.lyrics(), right ? forward : back) << (right ? "right" : "left");
    }
}

TEST(UserShortcuts, CtrlSSavesToTheKnownPathAndCtrlShiftSAsksWhere) {
    {
        ShellUser u;
        u.app.project_path = u.folder / "song.tessaryn";
        u.app.changed = true;
        u.user.key(SDLK_s, ui::ModCtrl);
        EXPECT_TRUE(u.dialogs.requests.empty());
        EXPECT_TRUE(fs::exists(u.folder / "song.tessaryn"));
        EXPECT_FALSE(u.app.changed);
    }
    {
        ShellUser u;
        // The file saved in the block above went with its folder when that object was destroyed,
        // so finding no file below shows that this shortcut wrote none.
        u.app.project_path = u.folder / "song.tessaryn";
        u.app.changed = true;
        u.user.key(SDLK_s, ui::ModCtrl | ui::ModShift);
        ASSERT_EQ(u.dialogs.requests.size(), 1u);
        EXPECT_EQ(u.dialogs.requests[0].kind, "save");
        EXPECT_FALSE(fs::exists(u.folder / "song.tessaryn"));  // the dialog was cancelled
        EXPECT_TRUE(u.app.changed);
    }
}

TEST(UserShortcuts, CtrlOAndCtrlNAskFirstOnlyWithUnsavedChanges) {
    struct Case {
        SDL_Keycode key;
        PendingAction action;
        bool changed;
    };
    for (const Case c : {Case{SDLK_o, PendingAction::Open, true}, Case{SDLK_o, PendingAction::Open, false},
                         Case{SDLK_n, PendingAction::New, true}, Case{SDLK_n, PendingAction::New, false}}) {
        ShellUser u;
        const char* what = c.key == SDLK_o ? "Ctrl+O" : "Ctrl+N";
        // The single note shows whether the project was replaced: it must survive while the
        // question is pending and be gone after New runs at once.
        u.track().notes = {note_at(0, 480)};
        u.app.changed = c.changed;
        u.user.key(c.key, ui::ModCtrl);
        if (c.changed) {
            EXPECT_EQ(u.app.pending_action, c.action) << what;
            EXPECT_TRUE(u.dialogs.requests.empty()) << what;
            EXPECT_EQ(u.track().notes.size(), 1u) << what;
        } else if (c.key == SDLK_o) {
            EXPECT_FALSE(u.app.pending_action) << what;
            ASSERT_EQ(u.dialogs.requests.size(), 1u) << what;
            EXPECT_EQ(u.dialogs.requests[0].kind, "open");
        } else {
            EXPECT_FALSE(u.app.pending_action) << what;
            EXPECT_EQ(u.app.status_text, "New project");
            EXPECT_TRUE(u.track().notes.empty());
        }
    }
}

TEST(UserShortcuts, CtrlEOpensTheExportWindowUnlessAnExportRuns) {
    {
        ShellUser u;
        u.user.key(SDLK_e, ui::ModCtrl);
        EXPECT_TRUE(u.app.export_dialog.open);
    }
    {
        ShellUser u;
        auto [sender, receiver] = make_export_channel();
        // A receiver in `progress_rx` is what marks an export as running; the frame lets the App
        // see it before the key comes.
        u.app.export_dialog.progress_rx.emplace(std::move(receiver));
        u.user.frame();
        u.user.key(SDLK_e, ui::ModCtrl);
        EXPECT_FALSE(u.app.export_dialog.open);
        // The text after `done:` becomes the status line.
        sender.send({true, "done:Exported 1 file to /x"});
        u.user.settle();
        EXPECT_EQ(u.app.status_text, "Exported 1 file to /x");
    }
}

// ---------------------------------------------------------------- playback restart

TEST(UserPlayback, ACursorHeldOnTheRulerRestartsPlaybackOnlyWhenReleased) {
    ShellUser u;
    u.play();
    // The address of the buffer tells one playback from the next: a restart makes a new buffer, so
    // a different pointer means that it began again.
    const RenderBuffer* first = u.app.playback->buffer.get();
    u.user.press(u.roll_ruler_at(1920));
    u.user.move_held(u.roll_ruler_at(2400));
    EXPECT_NEAR(u.app.cursor_time, 2.5, 0.05);  // 960 ticks a second
    EXPECT_TRUE(u.app.cursor_moved);
    EXPECT_EQ(u.app.playback->buffer.get(), first);  // still held: no restart
    // Cleared by hand, so that the last check passes only if the restart arms it again.
    u.app.roll_edit.roll_view.follow_armed = false;
    u.user.release();
    ASSERT_TRUE(u.app.playback);
    EXPECT_NE(u.app.playback->buffer.get(), first);
    EXPECT_EQ(u.app.playback->from, u.app.cursor_time);
    EXPECT_FALSE(u.app.cursor_moved);
    EXPECT_TRUE(u.app.roll_edit.roll_view.follow_armed);
}

TEST(UserPlayback, ACursorMovedByTheSongViewOrTheRollRestartsFromIt) {
    for (bool song_view : {true, false}) {
        ShellUser u;
        u.play();
        const RenderBuffer* first = u.app.playback->buffer.get();
        ImVec2 at = u.roll_ruler_at(1920);
        if (song_view) {
            ImGuiWindow* tracks = ShellUser::window_named_from("tracks");
            ASSERT_NE(tracks, nullptr);
            // A point 8 pixels above the first track row and well right of the panel's left edge,
            // where a click moves the cursor. Unlike the held press in the test above, a click is
            // let go at once, so the restart follows straight away.
            at = ImVec2(tracks->Pos.x + 6 + 268 + 80, u.app.song_view.rows_top - 8);
        }
        u.user.click(at);
        ASSERT_TRUE(u.app.playback) << song_view;
        EXPECT_GT(u.app.cursor_time, 0.0) << song_view;
        EXPECT_NE(u.app.playback->buffer.get(), first) << song_view;
        EXPECT_EQ(u.app.playback->from, u.app.cursor_time) << song_view;
        EXPECT_FALSE(u.app.cursor_moved) << song_view;
    }
}

TEST(UserPlayback, ThePlaybackEndsWhenOneFrameIsLeft) {
    ShellUser u;
    u.play();
    RenderBuffer& b = *u.app.playback->buffer;
    ASSERT_GT(b.total_frames, 2u);
    // The fake host pulls no sound by itself: the frames played are ours to set.
    b.played_frames = b.total_frames - 2;
    u.user.frame();
    ASSERT_TRUE(u.app.playback);
    EXPECT_FALSE(u.user.settle(5));  // it asks for frame after frame
    // With 1000 frames, 998 played keeps the playback going and 999 ends it. The buffer may go
    // with the playback, so `b` is not used after the next frame.
    b.played_frames = b.total_frames - 1;
    u.user.frame();
    EXPECT_FALSE(u.app.playback);
    EXPECT_EQ(u.app.status_text, "Finished");
    EXPECT_TRUE(u.user.settle());
}

// ---------------------------------------------------------------- start and toolbar

TEST(UserStart, AVoiceFileOnTheCommandLineIsInstalledAndTheStartWindowStays) {
    const fs::path root = fs::temp_directory_path() / ("tessaryn_user_voice_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // An unset variable and an empty one both read as empty here, and both are put back as unset.
    const std::string old_appdata = std::getenv("APPDATA") ? std::getenv("APPDATA") : "";
    // Set before the App is built, so that the voice library starts out in an empty folder and the
    // count of one voice below holds whatever the user has installed.
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    VoiceProfile profile = VoiceProfile::default_profile();
    profile.name = "Warm";
    // The extension in capitals: it is compared without regard to case.
    const fs::path file = root / "Warm.TESSARYNVOICE";
    ASSERT_TRUE(VoiceFile::create(profile, std::nullopt, "", "").save(file));
    {
        // This block ends before the variable is restored and the folder removed, so the App is
        // gone by then. Inside it the App is declared after the window, the context and the
        // services, and is destroyed before them.
        shell_test::AppWithHost fixture;
        ui::HeadlessWindow window;  // its context is the one the App is built in
        ImGui::SetCurrentContext(window.driver().context());
        ui::FontDefinitions fonts;
        ui::CreateContext context{ui::RepaintHandle(), fonts, 1.0f};
        AppServices services = fixture.app.services;
        // No settings file exists at this path, so the App starts with its defaults and not with
        // the user's own settings.
        services.settings_path = [root] { return std::optional(root / "settings.json"); };
        std::unique_ptr<App> app = create_app(context, services, file);
        EXPECT_EQ(app->status_text, "Installed the voice \"Warm\". Pick it in the Voice tab: Start from > My voices.");
        EXPECT_TRUE(app->start_window_open);  // as the setting says
        EXPECT_EQ(app->project_name, "untitled");
        ASSERT_EQ(app->library_voices.size(), 1u);
        EXPECT_EQ(app->library_voices[0].name, "Warm");
        shell_test::TestUser user(window, [&](ui::Frame& f) { app->update(f); });
        // The start window was opened without input, so one frame is run by hand to show it before
        // settling.
        user.frame();
        user.settle();
        EXPECT_TRUE(window.driver().modal_stack().any_open());  // the start window
        app->stop_playback();
    }
    if (old_appdata.empty())
        unsetenv("APPDATA");
    else
        setenv("APPDATA", old_appdata.c_str(), 1);
    fs::remove_all(root);
}

TEST(UserToolbar, TheWordmarkOpensTheStartWindow) {
    ShellUser u;
    ImGuiWindow* toolbar = ImGui::FindWindowByName("toolbar");
    ASSERT_NE(toolbar, nullptr);
    u.user.click({toolbar->Pos.x + 6 + 12, toolbar->Pos.y + 6 + 20});
    EXPECT_TRUE(u.app.start_window_open);
}

TEST(UserToolbar, TheExportButtonSaysExportingWhileAnExportRuns) {
    ShellUser u;
    std::optional<ui::AccessNode> button = u.user.find("Export audio");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->enabled);
    EXPECT_FALSE(u.user.find("Exporting..."));
    auto [sender, receiver] = make_export_channel();
    u.app.export_dialog.progress_rx.emplace(std::move(receiver));
    u.user.frame();
    // `find` gives a copy of what was on screen at that moment, so the button is looked up again
    // after each change, under its new label.
    button = u.user.find("Exporting...");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->enabled);
    ImGuiWindow* toolbar = ImGui::FindWindowByName("toolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->Rect().Contains(button->rect));
    sender.send({true, "done:Exported 1 file to /x"});
    u.user.frame();
    // The message may be taken after the button is drawn, so a second frame makes sure that the
    // new label shows.
    u.user.frame();
    button = u.user.find("Export audio");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->enabled);
    // Now a click on it opens the export window.
    u.user.click("Export audio");
    EXPECT_TRUE(u.app.export_dialog.open);
}

}  // namespace
