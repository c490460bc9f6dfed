// What is at a path, looked up off the UI thread. A window that marks missing
// files or checks a typed folder must not touch the file system while it
// draws: a network share or a sleeping disk would freeze every frame. It asks
// this cache instead, which one worker thread fills.
//
// A window asks (`ask`) when it opens and when its paths change, and calls
// `keep_fresh` each frame while shown, which looks again at most once a
// second per path. Until the worker has answered, a path counts as present
// (`exists` true, no "missing" mark) and a folder as unknown (`is_folder`
// none); an answer stays in place while a newer look is on its way. The
// worker asks the repaint handle it was last given for a frame after each
// answer, so the window shows it without input. It is stopped and joined
// when the cache goes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>

#include "ui/frame.h"

enum class PathKind : uint8_t { Missing, Folder, File };

// The file system's answer for one path (a symbolic link counts as what it
// points to; one that cannot be looked at counts as missing).
PathKind stat_path(const std::filesystem::path& path);

class PathStatusCache {
public:
    using StatFunction = std::function<PathKind(const std::filesystem::path&)>;
    // Paths remembered at most; the ones asked for longest ago go first.
    static constexpr size_t kMaxEntries = 512;
    static constexpr int64_t kRefreshMs = 1000;

    explicit PathStatusCache(StatFunction stat = stat_path);
    PathStatusCache(PathStatusCache&& other) noexcept;
    PathStatusCache& operator=(PathStatusCache&& other) noexcept;
    PathStatusCache(const PathStatusCache&) = delete;
    PathStatusCache& operator=(const PathStatusCache&) = delete;
    // Stops the worker and joins it (after the look in progress, if any).
    ~PathStatusCache();

    // Looks at these paths (again) now: a window opened or its paths changed.
    void ask(std::span<const std::filesystem::path> paths, int64_t now_ms, const ui::RepaintHandle& repaint = {});
    // Each frame while a window shows these paths: looks at the ones never
    // looked at, and again at those last asked for a second ago or more.
    void keep_fresh(std::span<const std::filesystem::path> paths, int64_t now_ms,
                    const ui::RepaintHandle& repaint = {});

    // The last answer for the path; none until the worker has answered.
    std::optional<PathKind> kind(const std::filesystem::path& path) const;
    // Whether a file or folder is there; true until answered.
    bool exists(const std::filesystem::path& path) const;
    // Whether the path is an existing folder; none until answered.
    std::optional<bool> is_folder(const std::filesystem::path& path) const;

    // Looks the worker has finished, and whether any is waiting or under
    // way (for tests).
    size_t looks_done() const;
    bool busy() const;

private:
    struct Entry {
        std::optional<PathKind> kind;
        int64_t asked_ms = 0;
    };
    struct State {
        explicit State(StatFunction f) : stat(std::move(f)) {}
        StatFunction stat;
        mutable std::mutex mutex;
        std::condition_variable_any wake;
        std::map<std::string, Entry> entries;
        std::deque<std::string> queue;
        std::set<std::string> queued;  // in the queue or being looked at
        ui::RepaintHandle repaint;
        size_t looks = 0;
    };
    void queue_paths(std::span<const std::filesystem::path> paths, int64_t now_ms, const ui::RepaintHandle& repaint,
                     bool force);
    void stop();
    static void run(std::stop_token stop, State* state);

    std::unique_ptr<State> state_;
    std::jthread worker_;  // started at the first ask
};
