/*
 * Runs one headless frame and checks its callback ran once with fonts.
 */
#include <gtest/gtest.h>

#include "ui/headless.h"

TEST(HeadlessWindow, RunsAFrame) {
    ui::HeadlessWindow window;
    int calls = 0;
    window.frame([&](ui::Frame& f) {
        ++calls;
        EXPECT_NE(f.fonts, nullptr);
    });
    EXPECT_EQ(calls, 1);
}
