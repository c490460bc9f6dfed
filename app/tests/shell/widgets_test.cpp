// Shared widgets and icon buttons, driven through a headless window.
#include "widgets/widgets.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "ui/headless.h"
#include "ui/style.h"

namespace {

using ui::Colour;
using widgets::ButtonColours;
using widgets::IconButtonState;

// Fixes the window at the origin, so the screen positions used for layout and clicks stay the same
// from frame to frame. The caller must close it with ImGui::End().
void begin_area() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
}

// Looks up the name ImGui gives its first tooltip window, which is null until one has been made.
// ImGui clears Active when a frame begins, so this has to be asked inside the frame, after the
// widget that may show the tooltip.
bool tooltip_shown() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w && w->Active;
}

// Builds a response without any real widget, so that combinations of states can be tested without
// steering a pointer. The rectangle is 30 by 26 with its centre at (25, 23).
ui::Response hand_made(bool enabled, bool hovered, bool pressed = false, bool focus = false) {
    ui::Response r;
    r.rect = ImRect(10, 10, 40, 36);
    r.enabled = enabled;
    r.hovered = hovered;
    r.pressed = pressed;
    r.has_focus = focus;
    return r;
}

}  // namespace

// The table compares against palette entries, so it would still pass if the palette itself
// changed; the exact RGB values after it pin the palette down.
TEST(IconButton, ColourStateTable) {
    const ui::Rgba none = ui::Rgba::transparent();
    struct Case {
        IconButtonState state;
        bool enabled, hovered, pressed;
        ButtonColours want;
    };
    const std::vector<Case> cases = {
        // Selected and On keep their colours whatever the pointer or enabled say.
        {IconButtonState::Selected, true, false, false, {ui::colour(Colour::Accent), ui::colour(Colour::OnAccent)}},
        {IconButtonState::Selected, false, true, true, {ui::colour(Colour::Accent), ui::colour(Colour::OnAccent)}},
        {IconButtonState::On, true, true, false, {ui::colour(Colour::ControlFill), ui::colour(Colour::Highlight)}},
        {IconButtonState::On, false, false, true, {ui::colour(Colour::ControlFill), ui::colour(Colour::Highlight)}},
        // Normal: disabled first, then pressed before hovered, then idle.
        {IconButtonState::Normal, false, true, true, {none, ui::colour(Colour::DisabledIcon)}},
        {IconButtonState::Normal, false, false, false, {none, ui::colour(Colour::DisabledIcon)}},
        {IconButtonState::Normal, true, true, true, {ui::colour(Colour::IconButtonPressed), ui::colour(Colour::Text)}},
        {IconButtonState::Normal, true, false, true, {ui::colour(Colour::IconButtonPressed), ui::colour(Colour::Text)}},
        {IconButtonState::Normal, true, true, false, {ui::colour(Colour::IconButtonHovered), ui::colour(Colour::Text)}},
        {IconButtonState::Normal, true, false, false, {none, ui::colour(Colour::DimText)}},
    };
    // The rows have no names, so the inputs are printed to tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(widgets::icon_button_colours(c.state, c.enabled, c.hovered, c.pressed), c.want)
            << int(c.state) << c.enabled << c.hovered << c.pressed;
    EXPECT_EQ(ui::colour(Colour::Accent), ui::Rgba::rgb(255, 106, 61));
    EXPECT_EQ(ui::colour(Colour::IconButtonPressed), ui::Rgba::rgb(60, 63, 69));
    EXPECT_EQ(ui::colour(Colour::IconButtonHovered), ui::Rgba::rgb(48, 50, 55));
    EXPECT_EQ(ui::colour(Colour::DimText), ui::Rgba::rgb(155, 158, 164));
    EXPECT_EQ(ui::colour(Colour::DisabledIcon), ui::Rgba::rgb(85, 87, 93));

    // The arguments are enabled and hovered. Unlike a plain icon button, this kind has a fill even
    // when idle, and when disabled it ignores the pointer: only the icon and text colour changes.
    EXPECT_EQ(widgets::icon_text_button_colours(true, true),
              (ButtonColours{ui::Rgba::rgb(58, 60, 66), ui::colour(Colour::Text)}));
    EXPECT_EQ(widgets::icon_text_button_colours(true, false),
              (ButtonColours{ui::Rgba::rgb(42, 43, 47), ui::colour(Colour::Text)}));
    EXPECT_EQ(widgets::icon_text_button_colours(false, true),
              (ButtonColours{ui::Rgba::rgb(42, 43, 47), ui::colour(Colour::DisabledIcon)}));
}

// The recorder keeps shapes in the order they were painted, so the indexes check what lies on top
// of what. std::get throws if a shape is of another kind than expected.
TEST(IconButton, PaintsFillThenFocusOutlineThenIcon) {
    ui::RecordingPainter p;
    widgets::paint_icon_button(p, hand_made(true, true, false, true), widgets::IconKind::Play, IconButtonState::Normal,
                               true);
    ASSERT_EQ(p.shapes.size(), 3u);
    const auto& fill = std::get<ui::RoundedRect>(p.shapes[0]);
    EXPECT_EQ(fill.fill, ui::colour(Colour::IconButtonHovered));
    EXPECT_FLOAT_EQ(fill.radius, 3.0f);
    const auto& outline = std::get<ui::RoundedRect>(p.shapes[1]);
    EXPECT_TRUE(outline.fill.is_transparent());
    EXPECT_EQ(outline.stroke.colour, ui::colour(Colour::Text));
    EXPECT_FLOAT_EQ(outline.stroke.width, 1.0f);
    // The icon centred on the rectangle's centre (25, 23).
    EXPECT_FLOAT_EQ(std::get<ui::FilledPolygon>(p.shapes[2]).points[0].x, 25 - 4.5f);

    // Idle and Normal: no fill at all; no outline without focus or with the window unfocused.
    ui::RecordingPainter idle;
    widgets::paint_icon_button(idle, hand_made(true, false, false, true), widgets::IconKind::Play,
                               IconButtonState::Normal, false);
    // The response has focus, but the last argument says the window does not, so the outline is
    // left out and the icon is the only shape.
    ASSERT_EQ(idle.shapes.size(), 1u);
    EXPECT_EQ(std::get<ui::FilledPolygon>(idle.shapes[0]).fill, ui::colour(Colour::DimText));

    // The icon's size does not follow the button's.
    ui::RecordingPainter big;
    ui::Response r = hand_made(true, false);
    r.rect = ImRect(0, 0, 100, 100);
    widgets::paint_icon_button(big, r, widgets::IconKind::Stop, IconButtonState::Selected, true);
    // Selected paints a fill first, and there is no focus outline, so the icon is shape 1. It
    // stays 11 points wide inside a button of 100.
    const auto& square = std::get<ui::RoundedRect>(big.shapes[1]);
    EXPECT_FLOAT_EQ(square.max.x - square.min.x, 11.0f);
}

TEST(IconButton, FrameSizesClicksHoverTextAndAccessibility) {
    ui::HeadlessWindow w({600, 400});
    ui::Response tool, disabled, wide, empty;
    bool tooltip = false;
    // Lays out the same four buttons in each frame and keeps only the latest responses, so the
    // checks after a run see the last frame alone.
    auto run = [&] {
        w.frame([&](ui::Frame& f) {
            begin_area();
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            tool = widgets::icon_button(f, widgets::IconKind::Pencil, 30, 28, IconButtonState::Selected, true, "Pencil",
                                        "Pencil (2): draw notes, or the pitch line");
            ImGui::SetCursorScreenPos(ImVec2(20, 80));
            disabled = widgets::icon_button(f, widgets::IconKind::Play, 30, 28, IconButtonState::Normal, false, "Play",
                                            "Play (Space)");
            // Read before the two later buttons are made, so only the first two can have caused
            // the tooltip.
            tooltip = tooltip_shown();
            ImGui::SetCursorScreenPos(ImVec2(20, 140));
            wide = widgets::icon_text_button(f, widgets::IconKind::Export, "Export audio", true);
            ImGui::SetCursorScreenPos(ImVec2(20, 200));
            empty = widgets::icon_text_button(f, widgets::IconKind::Voice, "", true);
            ImGui::End();
            if (tool.clicked) {
                EXPECT_EQ(f.access.events.size(), 1u);
            }
            if (!tool.clicked) {
                // An ASSERT that fails here leaves only this lambda, not the whole test.
                ASSERT_GE(f.access.nodes.size(), 2u);
                EXPECT_EQ(f.access.nodes[0], (ui::AccessNode{ui::AccessRole::Button, "Pencil", true, true}));
                EXPECT_EQ(f.access.nodes[1], (ui::AccessNode{ui::AccessRole::Button, "Play", false, false}));
            }
        });
    };
    run();
    EXPECT_FLOAT_EQ(tool.rect.GetWidth(), 30);
    EXPECT_FLOAT_EQ(tool.rect.GetHeight(), 28);
    // With no text, 38 points remain for the icon and the space around it. The width of "Export
    // audio", measured at size 14, comes on top of that below.
    EXPECT_FLOAT_EQ(empty.rect.GetWidth(), 38);
    EXPECT_FLOAT_EQ(empty.rect.GetHeight(), 26);
    ui::FontTable& fonts = *ui::HeadlessWindow::shared_fonts();
    float label = fonts.get(ui::FontFamily::Proportional, 14)->CalcTextSizeA(14, FLT_MAX, 0, "Export audio").x;
    EXPECT_FLOAT_EQ(wide.rect.GetWidth(), label + 38);

    // The disabled button still shows its hover text, and a click does nothing.
    w.move_pointer(35, 94);
    run();
    run();
    EXPECT_TRUE(disabled.hovered);
    EXPECT_TRUE(tooltip);
    // The button covers x 20 to 50 and y 80 to 108, so (35, 94) is its centre. Likewise (35, 34)
    // is the centre of the pencil button.
    w.click(35, 94);
    run();
    run();
    EXPECT_FALSE(disabled.clicked);

    w.click(35, 34);
    run();
    run();
    EXPECT_TRUE(tool.clicked);
}

TEST(Widgets, SelectableChoiceChangesOnlyWhenItDiffers) {
    ui::HeadlessWindow w({600, 400});
    int choice = 1;
    ui::Response one, two;
    auto run = [&] {
        w.frame([&](ui::Frame&) {
            begin_area();
            one = widgets::selectable_choice("one", choice, 1);
            two = widgets::selectable_choice("two", choice, 2);
            ImGui::End();
        });
    };
    run();
    // The positions are known only after a first frame has laid the widgets out. They hold for the
    // later frames because the layout does not change.
    ImVec2 at_one = one.rect.GetCenter(), at_two = two.rect.GetCenter();
    w.click(at_one.x, at_one.y);  // already selected
    run();
    run();
    EXPECT_EQ(choice, 1);
    EXPECT_FALSE(one.changed);
    w.click(at_two.x, at_two.y);
    run();
    run();
    EXPECT_EQ(choice, 2);
    // The change is reported in the second frame after the click and is gone in the next one, so
    // the number of runs before this check matters.
    EXPECT_TRUE(two.changed);  // in the frame of the click
    run();
    EXPECT_FALSE(two.changed);
}

TEST(Widgets, DisabledButtonNeverClicksAndWhatFollowsIsEnabled) {
    ui::HeadlessWindow w({600, 400});
    ui::Response off, on;
    // Starts as true so that the check fails if the frame never gets as far as setting it.
    bool disabled_after = true;
    bool value = false;
    ui::Response box;
    auto run = [&] {
        w.frame([&](ui::Frame&) {
            begin_area();
            off = widgets::button_enabled("Save", false);
            // Reads ImGui's own flags right after the disabled button. If the button left its
            // disabled state open, the flag would still be set here and "Cancel" would be dead
            // too.
            disabled_after = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
            on = widgets::button_enabled("Cancel", true);
            box = widgets::checkbox_enabled("Show at start", value, false);
            ImGui::End();
        });
    };
    run();
    EXPECT_FALSE(disabled_after);
    ImVec2 c = off.rect.GetCenter();
    w.click(c.x, c.y);
    run();
    run();
    EXPECT_FALSE(off.clicked);
    EXPECT_FALSE(off.enabled);
    c = on.rect.GetCenter();
    w.click(c.x, c.y);
    run();
    run();
    EXPECT_TRUE(on.clicked);
    c = box.rect.GetCenter();
    w.click(c.x, c.y);
    run();
    run();
    // The checkbox was given value to change, but it was disabled, so the click must leave it
    // alone.
    EXPECT_FALSE(value);
}

// hover_text needs a widget that is enabled and hovered, hover_text_when_disabled one that is
// disabled and hovered. The fourth row is the disabled case that shows its text; the fifth is the
// same call on an enabled widget, which stays silent.
TEST(Widgets, HoverTextsShowByEnabledState) {
    ui::HeadlessWindow w({600, 400});
    struct Case {
        bool enabled, hovered, when_disabled, shown;
    };
    for (Case c : {Case{true, true, false, true}, Case{false, true, false, false}, Case{true, false, false, false},
                   Case{false, true, true, true}, Case{true, true, true, false}}) {
        bool shown = false;
        // Each row has a frame of its own, so the tooltip of the first row cannot count for the
        // second.
        w.frame([&](ui::Frame&) {
            begin_area();
            ui::Response r = hand_made(c.enabled, c.hovered);
            if (c.when_disabled)
                widgets::hover_text_when_disabled(r, "Open a project first");
            else
                widgets::hover_text(r, "Ctrl+E");
            shown = tooltip_shown();
            ImGui::End();
        });
        EXPECT_EQ(shown, c.shown) << c.enabled << c.hovered << c.when_disabled;
    }
}

// There are three answers: nothing kept, false and true. A kept false must be told apart from
// nothing, so the result is tested first and then dereferenced. The id is taken inside the window
// because ImGui mixes the window into it.
TEST(Widgets, RememberedFlagIsNoneUntilKept) {
    ui::HeadlessWindow w;
    w.frame([](ui::Frame&) {
        begin_area();
        ImGuiID id = ImGui::GetID("section Voice");
        EXPECT_FALSE(widgets::remembered_flag(id));
        widgets::remember_flag(id, false);
        ASSERT_TRUE(widgets::remembered_flag(id));
        EXPECT_FALSE(*widgets::remembered_flag(id));
        widgets::remember_flag(id, true);
        EXPECT_TRUE(*widgets::remembered_flag(id));
        ImGui::End();
    });
}

// The same response is described three times while its flags pile up. With none set there is a
// node but no event; with changed and gained_focus the event is Focus; with clicked and
// double_clicked added it is Click. Each call reports at most one event, and the repeated node is
// listed once.
TEST(Widgets, AccessibilityDescriptionFirstEventWins) {
    ui::HeadlessWindow w;
    ui::AccessNode node{ui::AccessRole::Button, "Voice", true, true};
    w.frame([&](ui::Frame& f) {
        ui::Response r;
        widgets::describe_for_accessibility(f, r, node);
        r.changed = true;
        r.gained_focus = true;
        widgets::describe_for_accessibility(f, r, node);
        r.double_clicked = true;
        r.clicked = true;
        widgets::describe_for_accessibility(f, r, node);
        ASSERT_EQ(f.access.nodes.size(), 1u);
        EXPECT_EQ(f.access.nodes[0], node);
        ASSERT_EQ(f.access.events.size(), 2u);
        EXPECT_EQ(f.access.events[0].kind, ui::AccessEventKind::Focus);
        EXPECT_EQ(f.access.events[1].kind, ui::AccessEventKind::Click);
    });
    // Nodes and events belong to one frame, so the next one starts with none.
    w.frame([](ui::Frame& f) { EXPECT_TRUE(f.access.nodes.empty() && f.access.events.empty()); });
}

TEST(Widgets, FramelessNumberFieldWidthAndRefusedNonFiniteText) {
    ui::HeadlessWindow w({600, 400});
    double tempo = 120.0;
    ui::Response field;
    ImU32 idle_fill = 1;
    auto run = [&] {
        w.frame([&](ui::Frame&) {
            begin_area();
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            field = widgets::frameless_number_field(
                widgets::number_drag_field(tempo).range(20, 300).with_decimals(2).with_id("##tempo"));
            // Asked after the field is done: a frame colour of 0 here would mean that the field's
            // missing frame had leaked into the widgets after it.
            idle_fill = ImGui::GetColorU32(ImGuiCol_FrameBg);
            ImGui::End();
        });
    };
    run();
    float text = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, "120.00").x;
    EXPECT_NEAR(field.rect.GetWidth(), text + 8, 0.5);  // 4 points a side
    EXPECT_NE(idle_fill, 0u);                           // the style outside the field is untouched

    // Types a value as a user would and tells whether any frame from the typing on reported a
    // change. ImGui turns a drag field into a text box on Ctrl+click, so Ctrl is held through the
    // frames of the click, and it is let go before the text because ImGui drops characters typed
    // with Ctrl down.
    auto type = [&](const char* typed) {
        ImVec2 c = field.rect.GetCenter();
        w.key_down(SDLK_LCTRL, KMOD_LCTRL);
        w.click(c.x, c.y);  // Ctrl+click: type a value
        run();
        run();
        w.key_up(SDLK_LCTRL, KMOD_NONE);
        run();
        // TempInputId names the field only while it is open as a text box, so this proves that the
        // typing below goes to the right place.
        EXPECT_EQ(GImGui->TempInputId, field.id);  // typing a value, all of it selected
        w.text(typed);
        run();
        bool changed = field.changed;
        w.key(SDLK_RETURN);
        // The response holds only the latest frame, so a change has to be collected over all of
        // them, whether it comes with the text or after Return.
        for (int i = 0; i < 3; ++i) {
            run();
            changed = changed || field.changed;
        }
        return changed;
    };
    EXPECT_TRUE(type("132.5"));
    EXPECT_EQ(tempo, 132.5);
    // "nan" and "-inf" can be read as numbers, but neither may reach the tempo: 132.5 stays and no
    // change is reported.
    EXPECT_FALSE(type("nan"));
    EXPECT_EQ(tempo, 132.5);
    EXPECT_FALSE(type("-inf"));
    EXPECT_EQ(tempo, 132.5);
    // 500 is cut to the upper end, 300. That still differs from 132.5, so it counts as a change.
    EXPECT_TRUE(type("500"));  // the range holds
    EXPECT_EQ(tempo, 300.0);
}

TEST(Widgets, ScopesKeepStyleChangesInsideAndRowsTakeTheirSize) {
    ui::HeadlessWindow w({600, 400});
    w.frame([](ui::Frame&) {
        begin_area();
        ImVec4 before = ImGui::GetStyleColorVec4(ImGuiCol_Text);
        float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The body pushes a colour and a spacing and pops neither; the scope has to undo both,
        // which the checks after it confirm.
        ui::Response area = widgets::ui_scope([] {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            ImGui::TextUnformatted("inside");
        });
        EXPECT_EQ(ImGui::GetStyleColorVec4(ImGuiCol_Text).x, before.x);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, spacing);
        EXPECT_GT(area.rect.GetWidth(), 0.0f);
        // When the body returns a value, the scope hands it back together with the response.
        auto [logo_area, clicked] = widgets::ui_scope([] { return ImGui::Button("TESSARYN"); });
        EXPECT_FALSE(clicked);
        EXPECT_GT(logo_area.rect.GetHeight(), 0.0f);

        ImVec2 start = ImGui::GetCursorScreenPos();
        ImRect seen;
        ui::Response row = widgets::ui_row(ImVec2(200, 30), [&](const ImRect& r) { seen = r; });
        EXPECT_FLOAT_EQ(row.rect.GetWidth(), 200);
        EXPECT_FLOAT_EQ(seen.Min.y, start.y);
        // The next item starts below the 30 points of the row plus the usual spacing, just as
        // after an ordinary widget.
        EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, start.y + 30 + ImGui::GetStyle().ItemSpacing.y);

        ImRect target(300, 200, 500, 240);
        ImVec2 in_body;
        // The body draws nothing, yet the response reaches the right edge at 500: the area is the
        // given rectangle, not what the body filled.
        ui::Response placed = widgets::place_in_rect(target, [&] { in_body = ImGui::GetCursorScreenPos(); });
        EXPECT_FLOAT_EQ(in_body.x, 300);
        EXPECT_FLOAT_EQ(placed.rect.Max.x, 500);
        ImGui::End();
    });
}

TEST(Widgets, DropDownRunsItsBodyOnlyWhenOpenAndClicksAreQueried) {
    ui::HeadlessWindow w({600, 400});
    int bodies = 0;
    ui::Response box;
    bool released_click = false;
    auto run = [&] {
        w.frame([&](ui::Frame&) {
            begin_area();
            box = widgets::drop_down("##modes", "Add a mode", [&] { ++bodies; });
            // True only in the frame of a click, so it is gathered over the runs and has to be
            // cleared before the drag below.
            released_click = released_click || widgets::pointer_button_query(0);
            ImGui::End();
        });
    };
    run();
    run();
    EXPECT_EQ(bodies, 0);
    ImVec2 c = box.rect.GetCenter();
    w.click(c.x, c.y);
    run();
    run();
    run();
    // The body runs once for each frame the list is open, so the exact count depends on the number
    // of runs and is not checked.
    EXPECT_GT(bodies, 0);
    EXPECT_TRUE(released_click);
    // A drag is no click.
    released_click = false;
    // Press and release are 50 points apart, with a frame in between for the movement to be seen
    // while the button is down.
    w.move_pointer(400, 300);
    w.press();
    run();
    w.move_pointer(450, 300);
    run();
    w.release();
    run();
    EXPECT_FALSE(released_click);
}
