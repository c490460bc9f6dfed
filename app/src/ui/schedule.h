// When the window loop paints: at once after input (and two frames more, so
// hover settles), on a repaint request, and when the repaint deadline comes;
// otherwise it sleeps. Pure logic over RepaintState, so tests fake the clock.
#pragma once

#include <memory>

#include "ui/frame.h"

namespace ui {

inline constexpr int kFramesAfterInput = 2;

class PaintSchedule {
public:
    explicit PaintSchedule(std::shared_ptr<RepaintState> state) : state_(std::move(state)) {}

    // Input arrived: paint now and kFramesAfterInput frames more.
    void input() { owed_ = 1 + kFramesAfterInput; }
    // Milliseconds to wait for events before the next paint; 0 when one is due
    // now, -1 for no limit (sleep until an event).
    int wait_ms(int64_t now) const;
    // Whether to paint now; takes the request or the passed deadline.
    bool take_due(int64_t now);
    int owed() const { return owed_; }

private:
    std::shared_ptr<RepaintState> state_;
    int owed_ = 1;  // the first frame
};

}  // namespace ui
