// Nothing below an open modal hears the user: for every modal window, the keys
// that edit the roll, a click on the roll and the wheel over the song view
// and the roll leave the project and the views as they were.
#include <gtest/gtest.h>

#include <string>

#include "app_for_tests.h"
#include "imgui_internal.h"
#include "shell/export_actions.h"
#include "test_user.h"

namespace {

using shell_test::note_at;

struct Modal {
    const char* name;
    void (*open)(App&);
};

const Modal kModals[] = {
    {"About", [](App& a) { a.about_open = true; }},
    {"MyVoices", [](App& a) { a.my_voices_open = true; }},
    {"SaveAsMyVoice",
     [](App& a) {
         a.save_voice_dialog = SaveVoiceDialog{"Mine", ""};
     }},
    {"InsertLyrics", [](App& a) { a.insert_lyrics_dialog = std::string("la la"); }},
    {"Export", [](App& a) { open_export_dialog(a); }},
    {"UnsavedChanges",
     [](App& a) {
         a.changed = true;
         a.pending_action = PendingAction::New;
     }},
    {"StartWindow", [](App& a) { a.start_window_open = true; }},
};

struct Key {
    const char* name;
    SDL_Keycode key;
    unsigned mods;
};
// The keys that edit in the panels themselves, outside the shortcut table.
const Key kEditingKeys[] = {
    {"Delete", SDLK_DELETE, ui::ModNone},
    {"Backspace", SDLK_BACKSPACE, ui::ModNone},
    {"F2", SDLK_F2, ui::ModNone},
    {"ShiftF2", SDLK_F2, ui::ModShift},
};

struct Behind {
    shell_test::AppWithHost fixture;
    App& app = fixture.app;
    ui::HeadlessWindow window;
    shell_test::TestUser user{window, [this](ui::Frame& f) { app.update(f); }};

    explicit Behind(const Modal& modal) {
        app.roll_edit.pitch_line.inline_requests = true;
        fixture.track().notes = {note_at(0, 480, 60), note_at(960, 480, 62)};
        app.selected_notes = {0, 1};
        EXPECT_TRUE(user.settle());
        modal.open(app);
        user.frame();  // the state changed without input: a frame to show it
        EXPECT_TRUE(user.settle());
        EXPECT_TRUE(user.window().driver().modal_stack().any_open()) << modal.name << " shows no modal";
    }
    size_t notes() { return fixture.track().notes.size(); }
};

class BehindAModal : public ::testing::TestWithParam<Modal> {};

TEST_P(BehindAModal, NoEditingKeyReachesTheRoll) {
    for (const Key& k : kEditingKeys) {
        Behind b(GetParam());
        b.user.key(k.key, k.mods);
        EXPECT_EQ(b.notes(), 2u) << k.name;
        EXPECT_EQ(b.app.roll_edit.editor.mode, kEditorClosed) << k.name;
        EXPECT_EQ(b.app.selected_notes.size(), 2u) << k.name;
    }
}

TEST_P(BehindAModal, NeitherThePointerNorTheWheelReachesThePanels) {
    Behind b(GetParam());
    ImGuiWindow* roll = ImGui::FindWindowByName("roll");
    ASSERT_NE(roll, nullptr);
    const RollView view = b.app.roll_edit.roll_view;
    const float bar_width = b.app.song_view.px_per_bar;
    // The wheel and Ctrl+wheel over the roll, Ctrl+wheel over the song view above it.
    const ImVec2 in_roll(roll->Pos.x + 300, roll->Pos.y + roll->Size.y - 60);
    b.user.wheel(in_roll, -2.0f);
    b.user.wheel(in_roll, 2.0f, 0.0f, ui::ModCtrl);
    b.user.wheel({in_roll.x, roll->Pos.y - 40}, 2.0f, 0.0f, ui::ModCtrl);
    b.user.wheel({in_roll.x, roll->Pos.y - 40}, 0.0f, 2.0f);
    EXPECT_EQ(b.app.roll_edit.roll_view.scroll_beats, view.scroll_beats);
    EXPECT_EQ(b.app.roll_edit.roll_view.top_pitch, view.top_pitch);
    EXPECT_EQ(b.app.roll_edit.roll_view.px_per_beat, view.px_per_beat);
    EXPECT_EQ(b.app.song_view.px_per_bar, bar_width);
    // A press on the roll reaches the backdrop, not the grid.
    b.user.click({in_roll.x + 200, in_roll.y});
    EXPECT_EQ(b.notes(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modals, BehindAModal, ::testing::ValuesIn(kModals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
