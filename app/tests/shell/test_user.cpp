/*
 * Plays a person at the mouse and keyboard for tests that run in a headless window. Each action
 * sends its events to the window, tells the repaint schedule that input came, and then runs either
 * one frame or as many as the schedule asks for. Clicks, double clicks and drags are built from
 * press, move_held and release, which share the held button and modifiers, so a press must be
 * followed by a release before the next one. Controls can also be named, in which case their place
 * comes from the access records of the last frame.
 */
#include "test_user.h"

#include <gtest/gtest.h>

#include <utility>

namespace shell_test {

namespace {

// Never gives 0, which held_button_ uses for "nothing held". The last return is reached only by a
// value outside the enum.
int sdl_button(Button b) {
    switch (b) {
        case Button::Left:
            return 1;  // SDL_BUTTON_LEFT
        case Button::Middle:
            return 2;  // SDL_BUTTON_MIDDLE
        case Button::Right:
            return 3;  // SDL_BUTTON_RIGHT
    }
    return 1;
}

// The modifier keys in the order a hand presses them, with the SDL modifier
// state each press leaves.
struct Modifier {
    unsigned mod;
    SDL_Keycode key;
    Uint16 sdl;
};
constexpr Modifier kModifiers[] = {
    {ui::ModCtrl, SDLK_LCTRL, KMOD_LCTRL},
    {ui::ModShift, SDLK_LSHIFT, KMOD_LSHIFT},
    {ui::ModAlt, SDLK_LALT, KMOD_LALT},
    {ui::ModSuper, SDLK_LGUI, KMOD_LGUI},
};

Uint16 sdl_mods(unsigned mods) {
    Uint16 m = KMOD_NONE;
    for (const Modifier& k : kModifiers)
        if (mods & k.mod) m = static_cast<Uint16>(m | k.sdl);
    return m;
}

}  // namespace

TestUser::TestUser(ui::HeadlessWindow& window, Update update)
    : window_(window), update_(std::move(update)), schedule_(window.driver().repaint_state()) {}

void TestUser::frame() {
    window_.frame(update_);
    ++frames_run_;
}

// Runs frames for as long as the schedule has one due, and returns true once it is idle. If
// max_frames runs out, the result tells whether another frame is still due at once.
bool TestUser::settle(int max_frames) {
    const auto& state = window_.driver().repaint_state();
    for (int i = 0; i < max_frames; ++i) {
        // The clock the frame will show: the window loop looks at it before painting.
        const int64_t now = window_.now_ms + 16;
        // Read before take_due, which may use up the request. A frame due only to input is not
        // counted as a repaint.
        const bool asked = state->requests.load() > 0 ||
                           (state->deadline.load() != ui::RepaintState::kNever && state->deadline.load() <= now);
        if (!schedule_.take_due(now)) return true;
        if (asked) ++repaints_;
        frame();
    }
    return schedule_.wait_ms(window_.now_ms + 16) != 0;
}

void TestUser::wait(int64_t ms) {
    // Paints whether or not a frame is due, in steps of 16 ms rounded up: 20 ms gives two frames.
    for (int64_t t = 0; t < ms; t += 16) {
        schedule_.take_due(window_.now_ms + 16);
        frame();
    }
}

int TestUser::take_repaint_requests() { return std::exchange(repaints_, 0); }

void TestUser::input() { schedule_.input(); }

void TestUser::modifiers_down(unsigned mods) {
    Uint16 state = KMOD_NONE;
    // Each key goes down with the state so far. For Ctrl and Shift, the first event carries Ctrl
    // and the second carries both.
    for (const Modifier& k : kModifiers) {
        if (!(mods & k.mod)) continue;
        state = static_cast<Uint16>(state | k.sdl);
        window_.key_down(k.key, state);
    }
    held_mods_ = mods;
}

void TestUser::modifiers_up() {
    Uint16 state = sdl_mods(held_mods_);
    for (const Modifier& k : kModifiers) {
        if (!(held_mods_ & k.mod)) continue;
        // The bit is cleared before the event, so each key-up carries the state that is left after
        // it.
        state = static_cast<Uint16>(state & ~k.sdl);
        window_.key_up(k.key, state);
    }
    held_mods_ = ui::ModNone;
}

void TestUser::move(ImVec2 to) {
    window_.move_pointer(to.x, to.y);
    input();
    settle();
}

void TestUser::press(ImVec2 at, Button button, unsigned mods) {
    // A failed ASSERT leaves press() only; the calling action goes on.
    ASSERT_EQ(held_button_, 0) << "a button is already held";
    if (mods != ui::ModNone) {
        modifiers_down(mods);
        input();
        settle();
    }
    // The pointer arrives first and the window sees it hover, as a hand moves before it presses.
    window_.move_pointer(at.x, at.y);
    input();
    settle();
    held_button_ = sdl_button(button);
    window_.press(held_button_);
    input();
    // One frame and no settling, so little time passes before what follows, which double_click
    // relies on.
    frame();
}

void TestUser::move_held(ImVec2 to, int steps) {
    // The start is read once, so the steps are even: from 100 to 200 in four steps gives 125, 150,
    // 175 and 200.
    const ImVec2 from(window_.pointer_x(), window_.pointer_y());
    if (steps < 1) steps = 1;
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        window_.move_pointer(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        input();
        frame();
    }
}

void TestUser::release() {
    ASSERT_NE(held_button_, 0) << "no button is held";
    // The button goes up before the modifiers, so the window still sees them held when the click
    // or drag ends.
    window_.release(held_button_);
    held_button_ = 0;
    input();
    frame();
    settle();
    if (held_mods_ != ui::ModNone) {
        modifiers_up();
        input();
        settle();
    }
}

void TestUser::click(ImVec2 at, Button button, unsigned mods) {
    press(at, button, mods);
    release();
}

void TestUser::double_click(ImVec2 at, unsigned mods) {
    press(at, Button::Left, mods);
    // The first release, with no settling between: the second press must come
    // within the double-click time.
    window_.release(held_button_);
    input();
    frame();
    window_.press(held_button_);
    input();
    frame();
    release();
}

void TestUser::drag(ImVec2 from, ImVec2 to, Button button, unsigned mods, int steps) {
    press(from, button, mods);
    move_held(to, steps);
    release();
}

void TestUser::wheel(ImVec2 at, float notches_y, float notches_x, unsigned mods) {
    window_.move_pointer(at.x, at.y);
    input();
    settle();
    // The modifiers get no frame of their own here; they arrive together with the wheel, once the
    // pointer has settled.
    if (mods != ui::ModNone) modifiers_down(mods);
    window_.wheel(notches_y, notches_x);
    input();
    settle();
    if (mods != ui::ModNone) {
        modifiers_up();
        input();
        settle();
    }
}

void TestUser::key(SDL_Keycode key, unsigned mods) {
    if (mods != ui::ModNone) {
        modifiers_down(mods);
        input();
        // The window sees the modifiers held for one frame before the key arrives with the same
        // state.
        frame();
    }
    window_.key(key, sdl_mods(mods));
    input();
    frame();
    if (mods != ui::ModNone) {
        modifiers_up();
        input();
    }
    settle();
}

void TestUser::type(const std::string& utf8) {
    window_.text(utf8);
    input();
    settle();
}

// Searches the nodes before the events and returns a copy of the first match, so among controls
// with the same name the earliest recorded wins.
std::optional<ui::AccessNode> TestUser::find(std::string_view name) const {
    const ui::AccessLog& log = records();
    for (const ui::AccessNode& n : log.nodes)
        if (n.name == name) return n;
    for (const ui::AccessEvent& e : log.events)
        if (e.node.name == name) return e.node;
    return std::nullopt;
}

ImVec2 TestUser::centre_of(std::string_view name) const {
    const std::optional<ui::AccessNode> node = find(name);
    EXPECT_TRUE(node.has_value()) << "no control \"" << name << "\" in the last frame";
    // This point is outside the window, so the action that follows a failed lookup touches no
    // control.
    if (!node) return ImVec2(-100, -100);
    EXPECT_GT(node->rect.GetArea(), 0.0f) << "\"" << name << "\" was recorded without its rectangle";
    return node->rect.GetCenter();
}

void TestUser::click(std::string_view name, Button button, unsigned mods) {
    // The place is fixed before the pointer moves; a control that shifts while hovered is still
    // clicked at its old centre.
    const ImVec2 at = centre_of(name);
    click(at, button, mods);
}

void TestUser::double_click(std::string_view name) {
    const ImVec2 at = centre_of(name);
    double_click(at);
}

}  // namespace shell_test
