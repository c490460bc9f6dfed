// The path-status cache: answers come from one worker, the asking side never
// waits for the file system, refreshes are at most once a second, and the
// worker is joined when the cache goes.
#include "widgets/path_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound_test_support.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder : sound_test::TempFolder {
    TempFolder() : sound_test::TempFolder("tessaryn_path_status_") {}
};

// Waits (briefly) until the worker has finished `n` looks.
bool wait_for_looks(const PathStatusCache& cache, size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cache.looks_done() < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A stat that holds every look until released, and counts the looks per path.
struct BlockingStat {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> started{0};
    std::atomic<bool> returned{false};
    std::map<std::string, int> calls;
    PathKind answer = PathKind::Folder;

    PathStatusCache::StatFunction function() {
        return [this](const fs::path& p) {
            ++started;
            std::unique_lock lock(mutex);
            ++calls[p.string()];
            cv.wait(lock, [&] { return released; });
            returned = true;
            return answer;
        };
    }
    void release() {
        {
            std::lock_guard hold(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

// Releases the stat when a test ends early, so that the cache's join returns.
struct ReleaseAtEnd {
    BlockingStat& stat;
    ~ReleaseAtEnd() { stat.release(); }
};

}  // namespace

TEST(PathStatus, RealFileSystemAnswers) {
    TempFolder tmp;
    const fs::path file = tmp.path / "take.wav";
    std::ofstream(file) << "x";
    const fs::path link = tmp.path / "link";
    fs::create_directory_symlink(tmp.path, link);
    struct Case {
        fs::path path;
        PathKind kind;
        bool exists;
        bool folder;
    };
    const std::vector<Case> cases = {
        {tmp.path, PathKind::Folder, true, true},
        {file, PathKind::File, true, false},
        {tmp.path / "missing.wav", PathKind::Missing, false, false},
        {file / "below_a_file", PathKind::Missing, false, false},
        {link, PathKind::Folder, true, true},
        {fs::path(), PathKind::Missing, false, false},
    };
    PathStatusCache cache;
    std::vector<fs::path> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    cache.ask(paths, 0);
    ASSERT_TRUE(wait_for_looks(cache, cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(cache.kind(c.path), c.kind);
        EXPECT_EQ(cache.exists(c.path), c.exists);
        EXPECT_EQ(cache.is_folder(c.path), c.folder);
    }
}

TEST(PathStatus, UnansweredCountsAsPresentAndUnknownWhileTheStatBlocks) {
    BlockingStat stat;
    stat.answer = PathKind::Missing;
    PathStatusCache cache(stat.function());
    ReleaseAtEnd release_at_end{stat};
    const std::vector<fs::path> paths = {"/slow/share/a.wav", "/slow/share"};
    cache.ask(paths, 0);
    // The worker is stuck in the first look; the asking side goes on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stat.started == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(stat.started, 1);
    for (int frame = 0; frame < 100; ++frame) {
        cache.keep_fresh(paths, frame * 16);
        EXPECT_TRUE(cache.exists(paths[0]));
        EXPECT_EQ(cache.is_folder(paths[1]), std::nullopt);
        EXPECT_EQ(cache.kind(paths[0]), std::nullopt);
    }
    EXPECT_EQ(cache.looks_done(), 0u);
    stat.release();
    ASSERT_TRUE(wait_for_looks(cache, 2));
    EXPECT_FALSE(cache.exists(paths[0]));
    EXPECT_EQ(cache.is_folder(paths[1]), false);
}

TEST(PathStatus, LooksAgainAtMostOnceASecondUnlessAsked) {
    std::mutex m;
    std::map<std::string, int> calls;
    PathStatusCache cache([&](const fs::path& p) {
        std::lock_guard hold(m);
        ++calls[p.string()];
        return PathKind::File;
    });
    auto count = [&](const std::string& p) {
        std::lock_guard hold(m);
        return calls[p];
    };
    const std::vector<fs::path> a = {"/a"};
    const std::vector<fs::path> ab = {"/a", "/b"};
    size_t looks = 0;
    cache.keep_fresh(a, 10'000);  // never looked at: at once
    ASSERT_TRUE(wait_for_looks(cache, ++looks));
    for (int64_t t = 10'016; t < 11'000; t += 16) cache.keep_fresh(a, t);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count("/a"), 1);
    cache.keep_fresh(ab, 10'500);  // a new path: at once, the old one not yet
    ASSERT_TRUE(wait_for_looks(cache, ++looks));
    EXPECT_EQ(count("/a"), 1);
    EXPECT_EQ(count("/b"), 1);
    cache.keep_fresh(ab, 11'000);  // a second after /a's ask
    ASSERT_TRUE(wait_for_looks(cache, ++looks));
    EXPECT_EQ(count("/a"), 2);
    EXPECT_EQ(count("/b"), 1);
    cache.ask(ab, 11'010);  // a window opened: both at once
    looks += 2;
    ASSERT_TRUE(wait_for_looks(cache, looks));
    EXPECT_EQ(count("/a"), 3);
    EXPECT_EQ(count("/b"), 2);
}

TEST(PathStatus, AnAnswerStaysWhileANewerLookIsOnItsWay) {
    std::atomic<int> calls{0};
    BlockingStat second;
    PathStatusCache cache([&](const fs::path& p) {
        if (++calls == 1) return PathKind::Folder;
        second.answer = PathKind::Missing;
        return second.function()(p);
    });
    ReleaseAtEnd release_at_end{second};
    const std::vector<fs::path> p = {"/music"};
    cache.ask(p, 0);
    ASSERT_TRUE(wait_for_looks(cache, 1));
    cache.keep_fresh(p, 1000);
    while (calls < 2) std::this_thread::yield();
    EXPECT_EQ(cache.is_folder(p[0]), true);
    second.release();
    ASSERT_TRUE(wait_for_looks(cache, 2));
    EXPECT_EQ(cache.is_folder(p[0]), false);
}

TEST(PathStatus, AnAnswerAsksForARepaint) {
    auto state = std::make_shared<ui::RepaintState>();
    PathStatusCache cache([](const fs::path&) { return PathKind::File; });
    const std::vector<fs::path> p = {"/x"};
    const int before = state->requests.load();
    cache.ask(p, 0, ui::RepaintHandle(state));
    ASSERT_TRUE(wait_for_looks(cache, 1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state->requests.load() == before && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_GT(state->requests.load(), before);
}

TEST(PathStatus, DestructionJoinsTheWorkerAfterTheLookInProgress) {
    BlockingStat stat;
    std::thread releaser;
    {
        PathStatusCache cache(stat.function());
        const std::vector<fs::path> p = {"/slow", "/slower"};
        cache.ask(p, 0);
        while (stat.started == 0) std::this_thread::yield();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            stat.release();
        });
    }
    // Joined, not detached: the look had returned before the cache was gone.
    EXPECT_TRUE(stat.returned);
    releaser.join();
    // The second path was still waiting: the stop came first, or it was looked
    // at before the join; never after.
    const int after = stat.started;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stat.started, after);
}

TEST(PathStatus, MoveAssignmentStopsTheOldWorkerFirst) {
    BlockingStat stat;
    stat.release();
    PathStatusCache cache(stat.function());
    const std::vector<fs::path> p = {"/one"};
    cache.ask(p, 0);
    ASSERT_TRUE(wait_for_looks(cache, 1));
    std::atomic<int> fake_calls{0};
    cache = PathStatusCache([&](const fs::path&) {
        ++fake_calls;
        return PathKind::Missing;
    });
    EXPECT_EQ(cache.kind(p[0]), std::nullopt);  // a new cache knows nothing yet
    cache.ask(p, 0);
    ASSERT_TRUE(wait_for_looks(cache, 1));
    EXPECT_EQ(fake_calls, 1);
    EXPECT_EQ(cache.exists(p[0]), false);
}

TEST(PathStatus, RemembersABoundedNumberOfPaths) {
    PathStatusCache cache([](const fs::path&) { return PathKind::File; });
    // Typing a folder letter by letter asks for a new path each time.
    for (size_t i = 0; i < PathStatusCache::kMaxEntries + 40; ++i) {
        const std::vector<fs::path> p = {fs::path("/typed") / std::to_string(i)};
        cache.keep_fresh(p, static_cast<int64_t>(i));
    }
    ASSERT_TRUE(wait_for_looks(cache, PathStatusCache::kMaxEntries + 40));
    const std::vector<fs::path> last = {fs::path("/typed") / std::to_string(PathStatusCache::kMaxEntries + 39)};
    EXPECT_EQ(cache.kind(last[0]), PathKind::File);  // the newest is kept
    size_t known = 0;
    for (size_t i = 0; i < PathStatusCache::kMaxEntries + 40; ++i)
        if (cache.kind(fs::path("/typed") / std::to_string(i))) ++known;
    EXPECT_LE(known, PathStatusCache::kMaxEntries);
    EXPECT_EQ(cache.kind("/typed/0"), std::nullopt);  // the oldest went first
}
