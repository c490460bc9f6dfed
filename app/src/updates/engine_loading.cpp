#include "updates/engine_loading.h"

#include <mutex>
#include <thread>

#include "engines/engines.h"

namespace updates {

namespace {
std::mutex& load_lock() {
    static std::mutex* m = new std::mutex;  // never destroyed: detached workers may use it at exit
    return *m;
}
}  // namespace

std::optional<Receiver<bool>> start_engine_scan(const feed::Feed& feed, std::function<void()> repaint) {
    auto [sender, receiver] = make_channel<bool>();
    try {
        std::thread(
            [](Sender<bool> done, feed::Feed f, const std::function<void()>& repaint) {
                try {
                    std::lock_guard lock(load_lock());
                    engines::load_feed_engines(f);
                } catch (...) {
                    // A library that cannot be loaded leaves the built-in engine singing.
                }
                try {
                    done.send(true);
                } catch (...) {
                    // The sender closes; poll sees the scan as ended all the same.
                }
                // What the loaded libraries change (the engine notice) shows at once.
                if (repaint) repaint();
            },
            std::move(sender), feed, std::move(repaint))
            .detach();
    } catch (...) {
        return std::nullopt;
    }
    return std::move(receiver);
}

Result<void> load_engine_in_turn(const feed::Engine& engine, const std::filesystem::path& path) {
    std::lock_guard lock(load_lock());
    return engines::load_engine_library(engine, path);
}

}  // namespace updates
