/*
 * Tells a paint loop how long it may sleep and whether to paint, from owed frames, a request count
 * and a deadline; wait_ms only looks, while take_due consumes.
 */
#include "ui/schedule.h"

#include <algorithm>

namespace ui {

int PaintSchedule::wait_ms(int64_t now) const {
    if (owed_ > 0 || state_->requests.load(std::memory_order_relaxed) > 0) return 0;
    int64_t deadline = state_->deadline.load(std::memory_order_relaxed);
    if (deadline == RepaintState::kNever) return -1;
    int64_t left = deadline - now;
    if (left <= 0) return 0;
    // Capped so the 64-bit remainder fits an int.
    return static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

bool PaintSchedule::take_due(int64_t now) {
    bool due = false;
    if (owed_ > 0) {
        --owed_;
        due = true;
    }
    // Takes the whole count at once, so several requests become one paint.
    if (state_->requests.exchange(0, std::memory_order_relaxed) > 0) due = true;
    int64_t deadline = state_->deadline.load(std::memory_order_relaxed);
    if (deadline != RepaintState::kNever && deadline <= now) {
        // Clear only the deadline that passed; a lower one set meanwhile stays.
        state_->deadline.compare_exchange_strong(deadline, RepaintState::kNever, std::memory_order_relaxed);
        due = true;
    }
    return due;
}

}  // namespace ui
