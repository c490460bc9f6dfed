// A primary-button drag through the headless window for the drag benchmarks:
// the press at `origin`, then one pointer step per benchmark iteration (right
// of the origin and up a row or two, so every step moves what is dragged) and
// one frame each, then the release.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "ui/headless.h"

inline void drag_one_step_per_iteration(benchmark::State& state, ui::HeadlessWindow& window, ImVec2 origin,
                                        const std::function<void(ui::Frame&)>& frame) {
    window.move_pointer(origin.x, origin.y);
    window.frame(frame);
    window.press();
    window.frame(frame);
    int step = 0;
    for (auto _ : state) {
        ++step;
        window.move_pointer(origin.x + 8.0f + static_cast<float>((step % 8) * 4),
                            origin.y - static_cast<float>((step % 3) * 18));
        window.frame(frame);
    }
    window.release();
    window.frame(frame);
}
