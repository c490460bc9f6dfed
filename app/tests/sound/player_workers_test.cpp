// Render workers: the worker count, calibration gains and their cache, the
// phrases mixed into the buffer, the ready count, stopping, and failures that
// must not leave playback waiting.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <set>
#include <thread>

#include "base/json.h"
#include "engines/engines.h"
#include "platform/cpu_mask.h"
#include "player/workers.h"
#include "player_for_tests.h"

namespace {

using player_test::eventually;
using player_test::FakeEngine;
using player_test::note_s;
using player_test::project_of;
using player_test::vocal;

PreparedRender prepared(const Project& p, double from = 0.0) {
    auto r = prepare_render(p, from, DecodedAudioMap{}, TrackSelection{}, false, 0.0);
    EXPECT_TRUE(r) << r.error();
    return std::move(*r);
}

std::vector<uint64_t> seeds_of(const PreparedRender& r) {
    std::vector<uint64_t> out;
    for (const PhraseJob& j : r.phrases) out.push_back(j.seed);
    return out;
}

TEST(PlayerWorkers, WorkerCount) {
    struct Row {
        uint64_t setting;
        std::optional<unsigned> hardware;
        uint64_t workers;
    };
    const Row rows[] = {{0, 1, 1},   {0, 2, 1},    {0, 4, 3},   {0, 16, 8},  {0, 128, 8},     {0, std::nullopt, 1},
                        {12, 1, 12}, {12, 64, 12}, {64, 2, 64}, {65, 2, 64}, {1000000, 4, 64}};
    for (const Row& r : rows) EXPECT_EQ(render_worker_count(r.setting, r.hardware), r.workers) << r.setting;
}

// The automatic count follows the CPUs the process may run on: with two
// allowed (taskset, a container) one worker sings, however many cores the
// machine has.
TEST(PlayerWorkers, AutomaticCountFollowsTheAllowedCpus) {
    cpu_set_t old;
    CPU_ZERO(&old);
    ASSERT_EQ(::sched_getaffinity(0, sizeof old, &old), 0);
    if (CPU_COUNT(&old) < 3) GTEST_SKIP() << "fewer than 3 CPUs allowed";
    FakeEngine fake;
    RenderEngine engine = fake.engine();
    for (int k : {2, 3}) {
        const cpu_set_t narrow = first_cpus_of(old, k);
        ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
        const uint64_t count = render_worker_count(0);
        PreparedRender r = prepared(project_of({vocal("A", {note_s(0, 0.5)})}));
        RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 0);
        ASSERT_EQ(::sched_setaffinity(0, sizeof old, &old), 0);
        EXPECT_EQ(count, static_cast<uint64_t>(k - 1)) << k;
        EXPECT_EQ(out.workers, static_cast<uint64_t>(k - 1)) << k;
    }
}

size_t started_count(FakeEngine& fake) {
    std::lock_guard hold(fake.lock);
    return fake.started.size();
}

// Phrases are sung together only while their estimated memory fits the
// budget: four 20 s phrases (each beyond the budget alone) are sung one at a
// time on four workers, in start order; short ones all at once.
TEST(PlayerWorkers, PhrasesInFlightStayWithinTheMemoryBudget) {
    std::vector<TrackData> long_tracks, short_tracks;
    for (int t = 0; t < 4; ++t) {
        long_tracks.push_back(vocal("L", {note_s(0.3 + t * 0.01, 20.0)}));
        short_tracks.push_back(vocal("S", {note_s(0.3 + t * 0.01, 1.0)}));
    }
    PreparedRender r = prepared(project_of(long_tracks));
    ASSERT_EQ(r.phrases.size(), 4u);
    const uint64_t each = phrase_memory_estimate(r.phrases[0], r.tracks[0]);
    EXPECT_GT(each, kRenderMemoryBudget);
    // From the job's start: the 0.3 s lead, the 20 s note, 0.06 s release and the 0.35 s gap.
    EXPECT_NEAR(static_cast<double>(each), (20.3 + 0.06 + 0.35) * 12.0 * 1048576.0, 1e6);
    FakeEngine fake;
    fake.gated = true;
    RenderEngine engine = fake.engine();
    std::thread render([&] { render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 4); });
    for (uint64_t seed : {1000, 2000, 3000, 4000}) {
        ASSERT_TRUE(eventually([&] { return fake.has_started(seed); })) << seed;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(started_count(fake), seed / 1000) << "sung beside another long phrase";
        fake.release(seed);
    }
    render.join();
    EXPECT_EQ(r.buffer->ready_frames.load(), r.buffer->total_frames);

    PreparedRender small = prepared(project_of(short_tracks));
    ASSERT_LE(4 * phrase_memory_estimate(small.phrases[0], small.tracks[0]), kRenderMemoryBudget);
    FakeEngine quick;
    quick.gated = true;
    RenderEngine quick_engine = quick.engine();
    std::thread render_small([&] { render_phrases(small.buffer, small.tracks, small.phrases, 0.0, quick_engine, 4); });
    EXPECT_TRUE(eventually([&] { return started_count(quick) == 4; }));
    for (uint64_t seed : {1000, 2000, 3000, 4000}) quick.release(seed);
    render_small.join();
}

// The automatic worker count keeps to what the budget feeds: the budget over
// the median phrase estimate, at least one; a set count is taken as it is.
TEST(PlayerWorkers, AutomaticCountKeepsToTheMemoryBudget) {
    const uint64_t mb = uint64_t{1} << 20;
    EXPECT_EQ(workers_within_budget({}, 192 * mb), kMaxRenderThreads);
    EXPECT_EQ(workers_within_budget({40 * mb, 10 * mb, 1000 * mb}, 200 * mb), 5u);  // median 40 MB
    EXPECT_EQ(workers_within_budget({500 * mb}, 192 * mb), 1u);
    EXPECT_EQ(workers_within_budget({0, 0}, 192 * mb), kMaxRenderThreads);

    FakeEngine fake;
    RenderEngine engine = fake.engine();
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.3, 30.0)}), vocal("B", {note_s(0.3, 30.0)})}));
    EXPECT_EQ(render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 0).workers, 1u);
    PreparedRender set = prepared(project_of({vocal("A", {note_s(0.3, 30.0)}), vocal("B", {note_s(0.3, 30.0)})}));
    EXPECT_EQ(render_phrases(set.buffer, set.tracks, set.phrases, 0.0, engine, 3).workers, 3u);
}

TEST(PlayerWorkers, TheSettingDecidesTheWorkersStarted) {
    FakeEngine fake;
    RenderEngine engine = fake.engine();
    for (uint64_t setting : {uint64_t{12}, uint64_t{500}}) {
        PreparedRender r = prepared(project_of({vocal("A", {note_s(0, 0.5)})}));
        RENDER_THREADS = setting;
        RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine);
        RENDER_THREADS = 0;
        EXPECT_EQ(out.workers, std::min<uint64_t>(setting, kMaxRenderThreads));
        EXPECT_EQ(out.sung, 1u);
    }
}

TEST(PlayerWorkers, MixesWithGainsAndCalibration) {
    clear_calibration_cache();
    FakeEngine fake;  // 0.25 per sample, calibration 2.0
    TrackData t = vocal("A", {note_s(1.3, 0.5)});
    t.pan = -0.5;
    PreparedRender r = prepared(project_of({t}), 0.5);  // job start 1.0 s, 0.5 s after from
    ASSERT_EQ(r.phrases.size(), 1u);
    const double gl = r.tracks[0].gain_left, gr = r.tracks[0].gain_right;
    auto buffer = r.buffer;
    RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.5, fake.engine(), 3);
    EXPECT_EQ(out.sung, 1u);
    EXPECT_EQ(out.failed, 0u);
    const double x = 0.25 * 2.0;
    EXPECT_EQ(buffer->samples[2 * 23999], 0.0f);
    EXPECT_EQ(buffer->samples[2 * 24000], static_cast<float>(gl * x));
    EXPECT_EQ(buffer->samples[2 * 24000 + 1], static_cast<float>(x * gr));
    EXPECT_EQ(buffer->samples[2 * (24000 + 4799) + 1], static_cast<float>(x * gr));
    EXPECT_EQ(buffer->samples[2 * (24000 + 4800)], 0.0f);
    EXPECT_EQ(buffer->ready_frames.load(), buffer->total_frames);
}

TEST(PlayerWorkers, PhraseBeforeTheStartTimeLosesItsEarlyPart) {
    FakeEngine fake;
    fake.length = 48000;
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.3, 0.5)})}), 0.5);  // job start 0
    auto buffer = r.buffer;
    render_phrases(r.buffer, r.tracks, r.phrases, 0.5, fake.engine(), 1);
    // Samples 0..23999 fell before frame 0; sample 24000 is frame 0.
    EXPECT_NE(buffer->samples[0], 0.0f);
    EXPECT_NE(buffer->samples[2 * 23999], 0.0f);
    EXPECT_EQ(buffer->samples[2 * 24000], 0.0f);
}

TEST(PlayerWorkers, ReadyCountFollowsTheEarliestUnfinishedPhrase) {
    // Phrases A (start 0 s), B (1 s), C (3 s).
    Project p = project_of({vocal("A", {note_s(0.2, 0.5), note_s(1.3, 0.5), note_s(3.3, 0.5)})});
    PreparedRender r = prepared(p);
    ASSERT_EQ(r.phrases.size(), 3u);
    FakeEngine fake;
    fake.gated = true;
    RenderEngine engine = fake.engine();
    auto buffer = r.buffer;
    std::thread render([&] { render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 3); });
    ASSERT_TRUE(eventually([&] { return fake.has_started(1000) && fake.has_started(1001) && fake.has_started(1002); }));
    fake.release(1001);  // only B, while A is still being sung
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(buffer->ready_frames.load(), 0u);
    fake.release(1002);
    fake.release(1000);  // all three done
    ASSERT_TRUE(eventually([&] { return buffer->ready_frames.load() == buffer->total_frames; }));
    render.join();
}

TEST(PlayerWorkers, ReadyCountStopsAtAnUnfinishedPhrase) {
    Project p = project_of({vocal("A", {note_s(0.2, 0.5), note_s(1.3, 0.5), note_s(3.3, 0.5)})});
    PreparedRender r = prepared(p);
    FakeEngine fake;
    fake.gated = true;
    RenderEngine engine = fake.engine();
    auto buffer = r.buffer;
    std::thread render([&] { render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 3); });
    ASSERT_TRUE(eventually([&] { return fake.has_started(1002); }));
    fake.release(1000);
    fake.release(1002);
    ASSERT_TRUE(eventually([&] { return buffer->ready_frames.load() == 48000u; }));  // B's start
    fake.release(1001);
    ASSERT_TRUE(eventually([&] { return buffer->ready_frames.load() == buffer->total_frames; }));
    render.join();
}

// Overlapping phrases are added in phrase order whatever order they finish
// in, so the float sums (here 1e8 - 1e8 + 1, which is 0 the other way round)
// are the same on every render.
TEST(PlayerWorkers, OverlapsAreAddedInPhraseOrder) {
    clear_calibration_cache();
    PreparedRender r = prepared(
        project_of({vocal("A", {note_s(0.2, 0.5)}), vocal("B", {note_s(0.2, 0.5)}), vocal("C", {note_s(0.2, 0.5)})}));
    ASSERT_EQ(seeds_of(r), (std::vector<uint64_t>{1000, 2000, 3000}));
    FakeEngine fake;
    fake.gain = 1.0;
    fake.gated = true;
    fake.seed_levels = {{1000, 1e8f}, {2000, -1e8f}, {3000, 1.0f}};
    RenderEngine engine = fake.engine();
    auto buffer = r.buffer;
    std::thread render([&] { render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 3); });
    ASSERT_TRUE(eventually([&] { return fake.has_started(1000) && fake.has_started(2000) && fake.has_started(3000); }));
    fake.release(3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fake.release(2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(buffer->ready_frames.load(), 0u);
    fake.release(1000);
    render.join();
    EXPECT_EQ(buffer->samples[0], 1.0f);
    EXPECT_EQ(buffer->samples[1], 1.0f);
    EXPECT_EQ(buffer->ready_frames.load(), buffer->total_frames);
}

TEST(PlayerWorkers, AFailedPhrasePlaysAsSilenceAndSaysWhy) {
    Project p = project_of({vocal("A", {note_s(0.2, 0.5), note_s(1.3, 0.5), note_s(3.3, 0.5)})});
    PreparedRender r = prepared(p);
    FakeEngine fake;
    fake.throw_seeds = {1000};
    auto buffer = r.buffer;
    engines::take_last_engine_error();
    RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, fake.engine(), 2);
    EXPECT_EQ(out.failed, 1u);
    EXPECT_EQ(out.sung, 2u);
    EXPECT_EQ(out.first_error, "the tube burst");
    EXPECT_EQ(buffer->ready_frames.load(), buffer->total_frames);  // never waits before it
    EXPECT_EQ(buffer->samples[0], 0.0f);
    EXPECT_EQ(engines::take_last_engine_error(), "A phrase could not be sung (the tube burst); it plays as silence.");
}

// Singing may overlap the calibrations, mixing never does: a phrase waits for
// its track's gain before it reaches the buffer.
TEST(PlayerWorkers, APhraseIsMixedOnlyWithItsGain) {
    clear_calibration_cache();
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.3, 0.5)})}));
    FakeEngine fake;
    RenderEngine engine = fake.engine();
    std::mutex lock;
    std::condition_variable cv;
    bool measured = false;
    engine.calibration = [&](uint32_t, EngineKind, const VoiceProfile&) {
        std::unique_lock hold(lock);
        cv.wait(hold, [&] { return measured; });
        return 4.0;
    };
    auto buffer = r.buffer;
    std::thread render([&] { render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 2); });
    ASSERT_TRUE(eventually([&] { return fake.has_started(1000); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(buffer->ready_frames.load(), 0u);
    {
        std::lock_guard hold(buffer->lock);
        EXPECT_EQ(buffer->samples[0], 0.0f);
    }
    {
        std::lock_guard hold(lock);
        measured = true;
    }
    cv.notify_all();
    render.join();
    EXPECT_EQ(buffer->samples[0], 1.0f);  // 0.25 x 4.0
    EXPECT_EQ(buffer->ready_frames.load(), buffer->total_frames);
}

TEST(PlayerWorkers, StopEndsTheRenderAfterThePhrasesTaken) {
    Project p = project_of({vocal("A", {note_s(0.2, 0.5), note_s(1.3, 0.5), note_s(3.3, 0.5)})});
    PreparedRender r = prepared(p);
    FakeEngine fake;
    fake.gated = true;
    RenderEngine engine = fake.engine();
    auto buffer = r.buffer;
    RenderOutcome out;
    std::thread render([&] { out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 1); });
    ASSERT_TRUE(eventually([&] { return fake.has_started(1000); }));
    buffer->stop = true;
    fake.release(1000);
    render.join();
    EXPECT_EQ(out.sung, 1u);  // the phrase taken is still mixed and marked
    EXPECT_FALSE(fake.has_started(1001));
    EXPECT_EQ(buffer->ready_frames.load(), 48000u);
}

TEST(PlayerWorkers, StopDuringCalibrationTakesNoPhrase) {
    clear_calibration_cache();
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.2, 0.5)})}));
    r.buffer->stop = true;
    FakeEngine fake;
    RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, fake.engine(), 4);
    EXPECT_EQ(out.sung, 0u);
    EXPECT_EQ(fake.calibrations.load(), 1);
    EXPECT_EQ(calibration_cache_entries(), 1u);  // the measurement ran and was kept
}

TEST(PlayerWorkers, NoPhrasesAndMoreWorkersThanPhrases) {
    auto buffer = std::make_shared<RenderBuffer>();
    buffer->total_frames = 10;
    buffer->samples.assign(20, 0.0f);
    buffer->ready_frames = 10;
    FakeEngine fake;
    RenderOutcome out = render_phrases(buffer, {}, {}, 0.0, fake.engine(), 8);
    EXPECT_EQ(out.workers, 8u);
    EXPECT_EQ(buffer->ready_frames.load(), 10u);
}

// Calibrations are work of the pool: with two workers and six tracks, never
// more than two measure at once, and only the pool's threads measure.
TEST(PlayerWorkers, CalibrationRunsOnThePool) {
    clear_calibration_cache();
    std::vector<TrackData> tracks;
    for (int i = 0; i < 6; ++i) {
        TrackData t = vocal("T", {note_s(0.5, 0.5, 60 + i)});  // distinct median pitch: distinct keys
        tracks.push_back(t);
    }
    PreparedRender r = prepared(project_of(tracks));
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0};
    FakeEngine fake;
    RenderEngine engine = fake.engine();
    engine.calibration = [&](uint32_t, EngineKind, const VoiceProfile&) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard hold(lock);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        return 1.5;
    };
    RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 2);
    EXPECT_EQ(out.workers, 2u);
    EXPECT_LE(most.load(), 2);
    EXPECT_LE(threads.size(), 2u);
    EXPECT_EQ(calibration_cache_entries(), 6u);
}

TEST(PlayerWorkers, CalibrationKeyAndCache) {
    clear_calibration_cache();
    TrackRender tr;
    tr.engine_version = 20;
    const std::string key = calibration_key(tr);
    EXPECT_TRUE(key.starts_with("20|Tube|{\"name\":\"Default\""));
    EXPECT_EQ(key, "20|Tube|" + json::to_text(tr.voice));
    tr.engine = EngineKind::Formant;
    EXPECT_TRUE(calibration_key(tr).starts_with("20|Formant|"));

    FakeEngine fake;
    fake.gain = 0.75;
    RenderEngine engine = fake.engine();
    EXPECT_EQ(calibration_gain(tr, engine), 0.75);
    fake.gain = 9.0;
    EXPECT_EQ(calibration_gain(tr, engine), 0.75);  // from the cache
    EXPECT_EQ(fake.calibrations.load(), 1);
    EXPECT_EQ(cached_calibration_gain(calibration_key(tr)), 0.75);
    // A voice that differs only in its centre pitch is another entry.
    TrackRender other = tr;
    other.voice.center_midi += 1;
    EXPECT_EQ(calibration_gain(other, engine), 9.0);
    EXPECT_EQ(calibration_cache_entries(), 2u);
}

TEST(PlayerWorkers, CalibrationCacheIsEmptiedWhenFull) {
    clear_calibration_cache();
    FakeEngine fake;
    RenderEngine engine = fake.engine();
    TrackRender tr;
    for (int i = 0; i < 65; ++i) {
        tr.voice.center_midi = 30 + i;
        calibration_gain(tr, engine);
    }
    EXPECT_EQ(calibration_cache_entries(), 65u);
    tr.voice.center_midi = 200;
    calibration_gain(tr, engine);
    EXPECT_EQ(calibration_cache_entries(), 1u);
}

TEST(PlayerWorkers, SameVoiceOnTwoTracksIsOneEntry) {
    clear_calibration_cache();
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.5, 0.5)}), vocal("B", {note_s(2, 0.5)})}));
    FakeEngine fake;
    render_phrases(r.buffer, r.tracks, r.phrases, 0.0, fake.engine(), 2);
    EXPECT_EQ(calibration_cache_entries(), 1u);
}

TEST(PlayerWorkers, AFailedCalibrationGivesGainOne) {
    clear_calibration_cache();
    FakeEngine fake;
    fake.calibration_throws = true;
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.3, 0.5)})}));
    auto buffer = r.buffer;
    RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, fake.engine(), 2);
    EXPECT_EQ(out.sung, 1u);
    EXPECT_EQ(buffer->samples[0], 0.25f);  // 0.25 x gain 1.0
}

// Worker threads that cannot be started leave their share to the render
// thread, which is a worker itself: the render still completes. The child of
// a death test gets an address-space limit that leaves no room for another
// thread's stack (an address sanitizer's shadow memory needs that room too).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs the render with no room for more threads and exits 0 when it still
// completed on the render thread alone.
[[noreturn]] void render_without_room_for_threads(PreparedRender& r) {
    FakeEngine fake;
    RenderEngine engine = fake.engine();
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{now + (4u << 20), now + (4u << 20)};  // 4 MB more: less than one thread stack
    ::setrlimit(RLIMIT_AS, &limit);
    RenderOutcome out = render_phrases(r.buffer, r.tracks, r.phrases, 0.0, engine, 4);
    const bool ok = out.workers == 1 && out.sung == 3 && r.buffer->ready_frames == r.buffer->total_frames;
    std::_Exit(ok ? 0 : 1);
}

TEST(PlayerWorkersDeathTest, ThreadsThatCannotStartLeaveTheWorkToTheRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PreparedRender r = prepared(project_of({vocal("A", {note_s(0.2, 0.5), note_s(1.3, 0.5), note_s(3.3, 0.5)})}));
    EXPECT_EXIT(render_without_room_for_threads(r), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
