// One undo step per gesture: a drag of a slider, a knob or a number field over
// many frames, or a number typed key by key, leaves one step, and one undo
// brings back the value from before the gesture. Driven through the window's
// real input by a test user.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_for_tests.h"
#include "imgui_internal.h"
#include "inspector/blocks.h"
#include "test_user.h"
#include "ui/headless.h"

namespace {

struct GestureApp {
    App app = shell_test::quiet_app();
    // Tall enough for the inspector's voice page without scrolling.
    ui::HeadlessWindow window{{1440, 1600}};
    ControlRects rects;
    shell_test::TestUser user{window, [this](ui::Frame& f) { app.update(f); }};

    GestureApp() {
        set_control_rects(&rects);
        user.settle();
    }
    ~GestureApp() { set_control_rects(nullptr); }

    ImRect rect(const std::string& name) {
        auto it = rects.find(name);
        EXPECT_NE(it, rects.end()) << "no control " << name;
        return it == rects.end() ? ImRect(-100, -100, -100, -100) : it->second;
    }
    size_t steps() const { return app.undo_history.undo.size(); }
    // A drag along many frames, the button held throughout.
    void long_drag(ImVec2 from, ImVec2 to) {
        user.press(from);
        user.move_held(to, 30);
        user.release();
    }
    // Typed one key at a time, each in frames of its own, then Enter.
    void type_slowly(const std::string& text) {
        for (char c : text) {
            user.type(std::string(1, c));
            user.settle();
        }
        user.key(SDLK_RETURN);
    }
    // The centre of the first track's volume knob (the track rows' panel
    // starts its rows at its content's left edge).
    ImVec2 volume_knob() const {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).starts_with("tracks"))
                return ImVec2(w->DC.CursorStartPos.x + 164.0f, app.song_view.rows_top + 18.0f);
        }
        ADD_FAILURE() << "no track panel";
        return ImVec2(-100, -100);
    }
};

TEST(UndoGesture, SliderDragIsOneStep) {
    GestureApp t;
    const Project before = t.app.project;
    const ImRect track = t.rect("Gender track");
    t.long_drag(ImVec2(track.Min.x + 10.0f, track.GetCenter().y), ImVec2(track.Max.x - 10.0f, track.GetCenter().y));
    ASSERT_NE(t.app.project.tracks[0].sliders, before.tracks[0].sliders);
    EXPECT_EQ(t.steps(), 1u);
    t.app.undo();
    EXPECT_EQ(t.app.project.tracks, before.tracks);
}

TEST(UndoGesture, SliderNumberFieldDraggedOrTypedIsOneStep) {
    for (const bool typed : {false, true}) {
        GestureApp t;
        const Project before = t.app.project;
        const ImRect field = t.rect("Gender field");
        if (typed) {
            t.user.click(field.GetCenter());  // the click makes it a text field, its text selected
            t.type_slowly("0.93");
        } else {
            t.long_drag(field.GetCenter(), ImVec2(field.GetCenter().x - 120.0f, field.GetCenter().y));
        }
        ASSERT_NE(t.app.project.tracks[0].sliders, before.tracks[0].sliders) << typed;
        EXPECT_EQ(t.steps(), 1u) << typed;
        t.app.undo();
        EXPECT_EQ(t.app.project.tracks, before.tracks) << typed;
    }
}

TEST(UndoGesture, TempoFieldDraggedOrTypedIsOneStep) {
    for (const bool typed : {false, true}) {
        GestureApp t;
        const ImVec2 c = t.rect("tempo").GetCenter();
        if (typed) {
            t.user.click(c);
            t.type_slowly("130");
            EXPECT_EQ(t.app.project.tempos[0].bpm, 130.0);
        } else {
            t.long_drag(c, ImVec2(c.x + 90.0f, c.y));
            EXPECT_GT(t.app.project.tempos[0].bpm, 125.0);
        }
        EXPECT_EQ(t.steps(), 1u) << typed;
        t.app.undo();
        EXPECT_EQ(t.app.project.tempos[0].bpm, 120.0) << typed;
    }
}

TEST(UndoGesture, VolumeKnobDragIsOneStep) {
    GestureApp t;
    t.app.project.tracks[0].volume_db = -20.0;
    t.user.settle();
    const ImVec2 knob = t.volume_knob();
    t.long_drag(knob, ImVec2(knob.x, knob.y - 60.0f));
    ASSERT_GT(t.app.project.tracks[0].volume_db, -10.0);
    EXPECT_EQ(t.steps(), 1u);
    t.app.undo();
    EXPECT_EQ(t.app.project.tracks[0].volume_db, -20.0);
    // Arrow keys on the focused knob: one step per press.
    t.user.key(SDLK_UP);
    t.user.key(SDLK_UP);
    EXPECT_EQ(t.app.project.tracks[0].volume_db, -19.0);
    EXPECT_EQ(t.steps(), 2u);
}

}  // namespace
