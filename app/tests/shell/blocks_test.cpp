// The inspector's building blocks and the labelled slider: their mappings
// from the pointer, and what they return for injected clicks.
#include "inspector/blocks.h"

#include <gtest/gtest.h>

#include <functional>

#include "inspector/labeled_slider.h"
#include "shell/status_line.h"
#include "ui/headless.h"

namespace {

TEST(SettingRow, TwoHalvesAroundTheDefault) {
    // min 10, default 100, max 300: the middle is the default.
    EXPECT_EQ(setting_row_value_at(0.5, 10, 300, 100), 100);
    EXPECT_EQ(setting_row_value_at(0.25, 10, 300, 100), 55);
    EXPECT_EQ(setting_row_value_at(0.0, 10, 300, 100), 10);
    EXPECT_EQ(setting_row_value_at(1.0, 10, 300, 100), 300);
    // 97 lies within 4 of the default: it snaps to it; 95 does not.
    EXPECT_EQ(setting_row_value_at((97.0 - 10.0) / 90.0 * 0.5, 10, 300, 100), 100);
    EXPECT_EQ(setting_row_value_at((95.0 - 10.0) / 90.0 * 0.5, 10, 300, 100), 95);
    EXPECT_EQ(setting_row_value_at(-3.0, 10, 300, 100), 10);  // outside the track
}

TEST(SettingRow, OneScaleFromAZeroDefault) {
    EXPECT_EQ(setting_row_value_at(0.014, 0, 100, 0), 0);  // 1.4 rounds to 1, below 2
    EXPECT_EQ(setting_row_value_at(0.015, 0, 100, 0), 2);  // 1.5 rounds to 2, kept
    EXPECT_EQ(setting_row_value_at(0.03, 0, 100, 0), 3);
    EXPECT_EQ(setting_row_value_at(0.5, 0, 100, 0), 50);
}

TEST(LabeledSlider, PointerToValue) {
    // Track from 6 to 306 (a 312-point area inset 6 at each end).
    EXPECT_DOUBLE_EQ(slider_value_at(106.0, 6, 306, {0.0, 1.0}, 2), 0.33);
    EXPECT_DOUBLE_EQ(slider_value_at(0.0, 6, 306, {0.0, 1.0}, 2), 0.0);
    EXPECT_DOUBLE_EQ(slider_value_at(999.0, 6, 306, {0.0, 1.0}, 2), 1.0);
    EXPECT_DOUBLE_EQ(slider_value_at(156.0, 6, 306, {-24.0, 6.0}, 1), -9.0);
    // Halves round away from zero.
    EXPECT_DOUBLE_EQ(slider_value_at(6.0 + 300.0 * 0.125, 6, 306, {0.0, 1.0}, 1), 0.1);
    EXPECT_DOUBLE_EQ(slider_value_at(6.0 + 300.0 * 0.25, 6, 306, {0.0, 1.0}, 1), 0.3);
}

// One ImGui window of a fixed width at (0, 0) holding the widget.
struct Harness {
    ui::HeadlessWindow window{{800, 600}};
    ControlRects rects;
    Harness() { set_control_rects(&rects); }
    ~Harness() { set_control_rects(nullptr); }
    void frame(float width, const std::function<void()>& body) {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 400));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            body();
            ImGui::End();
        });
    }
    void click_at(ImVec2 p, float width, const std::function<void()>& body) {
        window.move_pointer(p.x, p.y);
        frame(width, body);
        window.press();
        frame(width, body);
        window.release();
        frame(width, body);
    }
};

TEST(ChoiceRow, EqualButtonsAndWhatAClickReturns) {
    Harness h;
    uint8_t current = 1;
    std::vector<std::optional<uint8_t>> results;
    const ChoiceEntry entries[] = {{"A", "first", 0}, {"B", "second", 1}, {"C", "third", 2}};
    auto body = [&] { results.push_back(choice_row(current, entries)); };
    h.frame(300, body);
    h.frame(300, body);
    EXPECT_FLOAT_EQ(h.rects.at("A").GetWidth(), 100.0f);
    EXPECT_FLOAT_EQ(h.rects.at("C").GetWidth(), 100.0f);
    EXPECT_FLOAT_EQ(h.rects.at("B").Min.x, 100.0f);
    EXPECT_FLOAT_EQ(h.rects.at("A").GetHeight(), 28.0f);
    for (const auto& r : results) EXPECT_FALSE(r.has_value());
    // The selected one gives nothing; one whose value is 2 can be picked.
    results.clear();
    h.click_at(h.rects.at("B").GetCenter(), 300, body);
    for (const auto& r : results) EXPECT_FALSE(r.has_value());
    results.clear();
    h.click_at(h.rects.at("C").GetCenter(), 300, body);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2], std::optional<uint8_t>(2));
}

TEST(LabeledSlider, ValueOutsideTheRangeIsShownAtTheEnd) {
    Harness h;
    SliderResult r;
    auto body = [&] { r = labeled_slider("Size", std::nullopt, 1.3, {0.0, 1.0}, 2, ""); };
    h.frame(312, body);
    h.frame(312, body);
    EXPECT_DOUBLE_EQ(r.value, 1.0);
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(r.started);
}

TEST(LabeledSlider, ClickOnTheTrack) {
    Harness h;
    double value = 0.5;
    std::vector<SliderResult> results;
    auto body = [&] {
        SliderResult r = labeled_slider("Amount", SliderPoles{"dark", "bright"}, value, {0.0, 1.0}, 2, "");
        if (r.changed) value = r.value;
        results.push_back(r);
    };
    h.frame(312, body);
    h.frame(312, body);
    const ImRect track = h.rects.at("Amount track");
    EXPECT_FLOAT_EQ(track.GetHeight(), 14.0f);
    const ImVec2 third(track.Min.x + 6.0f + (track.GetWidth() - 12.0f) / 3.0f, track.GetCenter().y);
    results.clear();
    h.click_at(third, 312, body);
    EXPECT_DOUBLE_EQ(value, 0.33);
    bool started = false, changed = false;
    for (const SliderResult& r : results) started |= r.started, changed |= r.changed;
    EXPECT_TRUE(started);
    EXPECT_TRUE(changed);
    // The same place again: started only.
    results.clear();
    h.click_at(third, 312, body);
    started = changed = false;
    for (const SliderResult& r : results) started |= r.started, changed |= r.changed;
    EXPECT_TRUE(started);
    EXPECT_FALSE(changed);
    EXPECT_DOUBLE_EQ(value, 0.33);
}

TEST(EngineNotice, Headings) {
    EXPECT_EQ(engine_notice_heading(false, 25), "Engine v25 is available.");
    // Only the built-in engine is here in a test: it sings what is not.
    EXPECT_EQ(engine_notice_heading(true, 22),
              "This song was made with engine v22, which is not on this PC. v20 sings it for now.");
}

}  // namespace
