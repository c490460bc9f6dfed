// A gate a worker waits at until the test opens it: a decoder or a stat that
// blocks, so the test can look at what the frames do meanwhile.
#pragma once

#include <condition_variable>
#include <mutex>

namespace shell_test {

class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard hold(mutex_);
            open_ = true;
        }
        opened_cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool open_ = false;
};

}  // namespace shell_test
