// A user at the headless window, for tests that drive the whole program: the
// pointer, its buttons, the wheel and the keyboard, as SDL would deliver them.
// Every event goes through the window layer's input translation into a real
// frame, so the order in which items claim the pointer, the modal backdrops
// and the repaint requests all take part. After each gesture the window is
// run until it is idle, as the window loop would run it.
//
//   ui::HeadlessWindow window;
//   shell_test::TestUser user(window, [&](ui::Frame& f) { app.update(f); });
//   user.settle();                        // the first frames
//   user.drag({400, 300}, {500, 300});    // left button
//   user.click("Export");                 // a control found by its accessibility record
//   user.key(SDLK_s, ui::ModCtrl);
#pragma once

#include <SDL2/SDL_keycode.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"
#include "ui/access.h"
#include "ui/frame.h"
#include "ui/headless.h"
#include "ui/schedule.h"

namespace shell_test {

enum class Button { Left, Right, Middle };

class TestUser {
public:
    using Update = std::function<void(ui::Frame&)>;
    TestUser(ui::HeadlessWindow& window, Update update);

    // ---- frames
    // Runs frames while the window has one due (input owed, a repaint asked
    // for, or a deadline passed on the fake clock), at most `max_frames`.
    // True when the window went idle within them.
    bool settle(int max_frames = 120);
    // One frame, due or not.
    void frame();
    // Moves the fake clock on by `ms` (frames of 16 ms each, run whether due or not).
    void wait(int64_t ms);
    int frames_run() const { return frames_run_; }

    // ---- pointer (points), `mods` as ui::KeyMods held through the gesture
    void move(ImVec2 to);
    // The button goes down (one frame) and stays down.
    void press(ImVec2 at, Button button = Button::Left, unsigned mods = ui::ModNone);
    // The pointer moves to `to` in `steps` frames with the button held.
    void move_held(ImVec2 to, int steps = 4);
    // The held button comes up (one frame), then the window settles.
    void release();
    void click(ImVec2 at, Button button = Button::Left, unsigned mods = ui::ModNone);
    void double_click(ImVec2 at, unsigned mods = ui::ModNone);
    // Press at `from`, move to `to` in `steps` frames, release there.
    void drag(ImVec2 from, ImVec2 to, Button button = Button::Left, unsigned mods = ui::ModNone, int steps = 4);
    // Wheel notches (positive: away from the user) with the pointer at `at`.
    void wheel(ImVec2 at, float notches_y, float notches_x = 0.0f, unsigned mods = ui::ModNone);

    // ---- keyboard
    // A press of `key` with `mods` held, then the window settles.
    void key(SDL_Keycode key, unsigned mods = ui::ModNone);
    // Text as an input method commits it.
    void type(const std::string& utf8);

    // ---- named items: the controls recorded in the last frame
    // The last frame's record named `name` (nodes and the controls that reported an event).
    std::optional<ui::AccessNode> find(std::string_view name) const;
    // Its centre; a test failure and a point off the window when there is none.
    ImVec2 centre_of(std::string_view name) const;
    void click(std::string_view name, Button button = Button::Left, unsigned mods = ui::ModNone);
    void double_click(std::string_view name);
    // The last frame's records.
    const ui::AccessLog& records() const { return window_.driver().frame().access; }

    // ---- what the window did
    // Repaints requested (request() or a deadline) since the last call.
    int take_repaint_requests();

    ui::HeadlessWindow& window() { return window_; }

private:
    void modifiers_down(unsigned mods);
    void modifiers_up();
    void button_event(bool down);
    void input();  // input arrived: the window owes frames

    ui::HeadlessWindow& window_;
    Update update_;
    ui::PaintSchedule schedule_;
    int frames_run_ = 0;
    int repaints_ = 0;
    int held_button_ = 0;  // SDL button number, 0 when none
    unsigned held_mods_ = ui::ModNone;
};

}  // namespace shell_test
