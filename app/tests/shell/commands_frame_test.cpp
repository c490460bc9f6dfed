// The shortcut block, the roll's requests and the playback end inside real
// headless frames: Space typed into a focused field, the command and the key
// audition the roll leaves for the frame, and the end of a finished playback.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app_for_tests.h"
#include "shell/shortcuts.h"
#include "ui/headless.h"

namespace {

using shell_test::AppWithHost;
using shell_test::note_at;

TEST(CommandsFrame, SpaceInAFocusedTextFieldTypes) {
    AppWithHost t;
    t.track().notes = {note_at(0, 9600)};
    ui::HeadlessWindow window{{600, 300}};
    std::string text = "la";
    auto frame = [&] {
        window.frame([&](ui::Frame& f) {
            run_shortcuts(t.app, f);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 300));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetNextItemWidth(200);
            ImGui::InputText("##field", &text);
            ImGui::End();
        });
    };
    frame();
    window.move_pointer(40, 18);
    frame();
    window.press();
    frame();
    window.release();
    frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    window.key(SDLK_SPACE);
    window.text(" ");
    frame();
    frame();
    EXPECT_NE(text.find(' '), std::string::npos) << text;
    EXPECT_FALSE(t.app.playback);

    // With the field left, Space plays.
    window.move_pointer(500, 250);
    frame();
    window.press();
    frame();
    window.release();
    frame();
    frame();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput) << ImGui::GetActiveID() << " " << text;
    window.key(SDLK_SPACE);
    frame();
    EXPECT_TRUE(t.app.playback);
    EXPECT_EQ(t.app.status_text, "Playing");
}

TEST(CommandsFrame, TheRollsRequestsRunAfterThePanels) {
    AppWithHost t;
    t.track().notes = {note_at(0, 480, 60), note_at(480, 480, 62)};
    ui::HeadlessWindow window{{1200, 800}};
    t.app.selected_notes = {0, 1};
    t.app.roll_edit.pending_command = NoteCommand{.tag = NoteCommandTag::Merge};
    t.app.roll_edit.audition_pitch = 67;
    window.frame([&](ui::Frame& f) { t.app.update(f); });
    EXPECT_FALSE(t.app.roll_edit.pending_command);
    EXPECT_EQ(t.track().notes.size(), 1u);
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    EXPECT_FALSE(t.app.roll_edit.audition_pitch);
    ASSERT_TRUE(t.app.preview_playback);
    EXPECT_FALSE(t.app.preview_playing);
}

TEST(CommandsFrame, AFinishedPlaybackEndsWithFinished) {
    AppWithHost t;
    t.track().notes = {note_at(0, 96)};  // a tenth of a second
    ui::HeadlessWindow window{{1200, 800}};
    ASSERT_TRUE(t.app.play_from(0.0));
    window.frame([&](ui::Frame& f) { t.app.update(f); });
    ASSERT_TRUE(t.app.playback);  // still playing: nothing has been heard yet
    // Every frame is heard: the callback runs past the end.
    t.app.playback->buffer->played_frames.store(t.app.playback->buffer->total_frames);
    window.frame([&](ui::Frame& f) { t.app.update(f); });
    EXPECT_FALSE(t.app.playback);
    EXPECT_FALSE(t.app.played_project);
    EXPECT_EQ(t.app.status_text, "Finished");
}

// A device that goes away while playing (the host reports it through the
// stream's error callback): the next frame ends the playback and says why.
TEST(CommandsFrame, ALostSoundDeviceEndsThePlaybackWithItsText) {
    AppWithHost t;
    t.track().notes = {note_at(0, 9600)};
    ui::HeadlessWindow window{{1200, 800}};
    t.app.toggle_play();
    ASSERT_TRUE(t.app.playback) << t.app.status_text;
    window.frame([&](ui::Frame& f) { t.app.update(f); });
    ASSERT_TRUE(t.app.playback);
    std::shared_ptr<RenderBuffer> buffer = t.app.playback->buffer;
    ASSERT_NE(t.host->last_stream(), nullptr);
    t.host->last_stream()->report_error("the sound device was removed");
    window.frame([&](ui::Frame& f) { t.app.update(f); });
    EXPECT_FALSE(t.app.playback);
    EXPECT_FALSE(t.app.played_project);
    EXPECT_TRUE(buffer->stop.load());           // the render stops taking phrases
    EXPECT_EQ(t.host->last_stream(), nullptr);  // the stream is closed
    EXPECT_EQ(t.app.status_text, "sound output error: the sound device was removed");
}

}  // namespace
