/*
 * Answers what paths point to without making the caller wait for the disk. ask and keep_fresh
 * queue the paths that are due, one worker thread looks at them in turn, and the answers land in a
 * table that kind, exists and is_folder read. Table, queue and counters share one mutex inside a
 * heap-held State. The worker reaches it by raw pointer, so it must be joined before the State
 * goes.
 */
#include "widgets/path_status.h"

#include <exception>
#include <system_error>
#include <utility>

PathKind stat_path(const std::filesystem::path& path) {
    std::error_code ec;
    // One disk query serves both tests below, which only inspect its result. Links are followed,
    // and any error counts as Missing.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return PathKind::Missing;
    return std::filesystem::is_directory(status) ? PathKind::Folder : PathKind::File;
}

PathStatusCache::PathStatusCache(StatFunction stat) : state_(std::make_unique<State>(std::move(stat))) {}

PathStatusCache::PathStatusCache(PathStatusCache&& other) noexcept
    : state_(std::move(other.state_)), worker_(std::move(other.worker_)) {}

PathStatusCache& PathStatusCache::operator=(PathStatusCache&& other) noexcept {
    if (this != &other) {
        // The old worker reads the old state: it ends before that state goes.
        stop();
        worker_ = std::move(other.worker_);
        state_ = std::move(other.state_);
    }
    return *this;
}

PathStatusCache::~PathStatusCache() { stop(); }

void PathStatusCache::stop() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    // Blocks until the worker has finished its current look and what is still queued.
    worker_.join();
}

void PathStatusCache::ask(std::span<const std::filesystem::path> paths, int64_t now_ms,
                          const ui::RepaintHandle& repaint) {
    queue_paths(paths, now_ms, repaint, true);
}

void PathStatusCache::keep_fresh(std::span<const std::filesystem::path> paths, int64_t now_ms,
                                 const ui::RepaintHandle& repaint) {
    queue_paths(paths, now_ms, repaint, false);
}

void PathStatusCache::queue_paths(std::span<const std::filesystem::path> paths, int64_t now_ms,
                                  const ui::RepaintHandle& repaint, bool force) {
    if (!state_ || paths.empty()) return;
    bool queued_any = false;
    {
        std::lock_guard hold(state_->mutex);
        // An invalid handle leaves the last valid one in place.
        if (repaint.valid()) state_->repaint = repaint;
        for (const std::filesystem::path& path : paths) {
            std::string key = path.string();
            auto [it, fresh] = state_->entries.try_emplace(key);
            Entry& entry = it->second;
            // A clock that went back counts as a second gone.
            const bool due = fresh || force || now_ms - entry.asked_ms >= kRefreshMs || now_ms < entry.asked_ms;
            if (!due) continue;
            // Records the time of the request, not of the answer, so a slow look is not requested
            // again on each call.
            entry.asked_ms = now_ms;
            // A key stays in queued until its answer is stored, so repeated requests in between
            // cause one look.
            if (state_->queued.insert(key).second) {
                state_->queue.push_back(std::move(key));
                queued_any = true;
            }
        }
        // Forget the paths asked for longest ago; a look still on its way
        // for one of them then finds no entry and is dropped.
        while (state_->entries.size() > kMaxEntries) {
            auto oldest = state_->entries.begin();
            for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it)
                if (it->second.asked_ms < oldest->second.asked_ms) oldest = it;
            state_->entries.erase(oldest);
        }
    }
    if (!queued_any) return;
    // The thread starts with the first queued path; a cache that is never asked has none.
    if (!worker_.joinable()) worker_ = std::jthread(run, state_.get());
    state_->wake.notify_one();
}

void PathStatusCache::run(std::stop_token stop, State* state) {
    try {
        std::unique_lock lock(state->mutex);
        while (true) {
            // Returns false only when a stop is requested and the queue is empty, so queued paths
            // are still looked at before the thread ends.
            if (!state->wake.wait(lock, stop, [&] { return !state->queue.empty(); })) return;
            std::string key = std::move(state->queue.front());
            state->queue.pop_front();
            // The lock is released during the look, so a slow disk does not hold up callers
            // reading answers.
            lock.unlock();
            PathKind kind = PathKind::Missing;
            try {
                kind = state->stat(std::filesystem::path(key));
            } catch (...) {
                kind = PathKind::Missing;
            }
            lock.lock();
            if (auto it = state->entries.find(key); it != state->entries.end()) it->second.kind = kind;
            state->queued.erase(key);
            ++state->looks;
            // Copied under the lock but called without it, so a receiver that calls back into the
            // cache cannot deadlock.
            const ui::RepaintHandle repaint = state->repaint;
            lock.unlock();
            if (repaint.valid()) repaint.request();
            lock.lock();
        }
    } catch (...) {
        // Nothing more is looked at; every path keeps its last answer.
    }
}

std::optional<PathKind> PathStatusCache::kind(const std::filesystem::path& path) const {
    if (!state_) return std::nullopt;
    std::lock_guard hold(state_->mutex);
    auto it = state_->entries.find(path.string());
    if (it == state_->entries.end()) return std::nullopt;
    return it->second.kind;
}

bool PathStatusCache::exists(const std::filesystem::path& path) const {
    const std::optional<PathKind> k = kind(path);
    // A path without an answer yet counts as existing, so nothing is reported missing before a
    // look has found it so.
    return !k || *k != PathKind::Missing;
}

std::optional<bool> PathStatusCache::is_folder(const std::filesystem::path& path) const {
    const std::optional<PathKind> k = kind(path);
    if (!k) return std::nullopt;
    return *k == PathKind::Folder;
}

size_t PathStatusCache::looks_done() const {
    if (!state_) return 0;
    std::lock_guard hold(state_->mutex);
    return state_->looks;
}

bool PathStatusCache::busy() const {
    if (!state_) return false;
    std::lock_guard hold(state_->mutex);
    // Uses queued rather than queue, because a path being looked at has already left the queue.
    return !state_->queued.empty();
}
