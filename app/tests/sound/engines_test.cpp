// The engine registry is process-wide and only grows, as in the program; ctest
// runs every test in its own process, so each starts with no library loaded.
#include "engines/engines.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "digest.h"
#include "platform/dynlib.h"
#include "sound_test_support.h"
#include "synth/engine_ops.h"
#include "test_engine_files.h"

namespace {

using sound_test::EnvGuard;
using sound_test::read_bytes;
using sound_test::TempFolder;
using sound_test::write_bytes;

// Forwards to the shared helper with the ordinary test engine as the default file. The entry
// returned is what the loaders check the file against, so a test that wants a mismatch changes the
// entry or the file afterwards.
feed::Engine install_engine(const std::filesystem::path& folder, uint32_t version,
                            const char* source = TESSARYN_TEST_ENGINE, std::string name = {}) {
    return sound_test::install_engine(folder, version, source, std::move(name));
}

// Loads a copy that reports `version` and behaves as `mode`.
void load_engine(const std::filesystem::path& folder, uint32_t version, const char* mode = "ok") {
    // An ASSERT leaves only this function, which is why it returns void. The calling test carries
    // on after a failed load, with the failure recorded.
    auto r = sound_test::load_test_engine(folder, version, TESSARYN_TEST_ENGINE, mode);
    ASSERT_TRUE(r) << r.error();
}

// Fetches a control function from a copy of the test engine by the path of that copy. Fn must be
// the function's real pointer type, since a symbol lookup cannot check it. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value, so null can come back and
// callers test for it before they call.
template <class Fn>
Fn control(const std::filesystem::path& path, const char* name) {
    Fn fn = sound_test::test_engine_control<Fn>(path, name);
    EXPECT_NE(fn, nullptr) << path << " " << name;
    return fn;
}
using CountFn = sound_test::TestEngineCountFn;
using HoldFn = sound_test::TestEngineHoldFn;

// A single note from 0.3 to 0.7; fields not set here keep their defaults.
std::vector<EngineNote> one_note() {
    EngineNote n;
    n.pitch = 60;
    n.start = 0.3;
    n.dur = 0.4;
    n.vowel = "a";
    return {n};
}

// The request text is compared at its start and its end, so of the voice only the opening with the
// name is fixed here. The order of the keys is part of what is checked. Doubles keep a fraction
// even when whole, as in 60.0 and 0.0, while seed and len are written as integers.
TEST(EngineRequest, CalibrationOfTheDefaultVoice) {
    const VoiceProfile voice;
    // The two ways of passing nothing are written differently: null notes become an empty list,
    // null curves become null.
    engines::EngineRequest r{"calibration", "tube", nullptr, &voice, nullptr, 0, 0.0, 0};
    const std::string text = engines::write_engine_request(r);
    EXPECT_TRUE(text.starts_with(R"({"op":"calibration","backend":"tube","notes":[],"voice":{"name":"Default",)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"(},"auto":null,"seed":0,"rate":0.0,"len":0})")) << text;
    const auto notes = one_note();
    AutoCurves curves;
    curves.lane(AutoLane::Loudness) = Curve{{0.0, 1.0}, {-3.0, 0.0}};
    // The seed is 2^64 - 1, the largest a uint64_t holds. A writer that passed it through a double
    // would round it to 2^64 and fail the comparison at the end.
    engines::EngineRequest sing{"sing", "formant", &notes, &voice, &curves, 18446744073709551615ull, 0.0, 0};
    const std::string s = engines::write_engine_request(sing);
    EXPECT_TRUE(s.starts_with(R"({"op":"sing","backend":"formant","notes":[{"pitch":60.0,"start":0.3,)")) << s;
    // A lane without points is written as null. A filled lane becomes two lists of equal length,
    // so here 0.0 pairs with -3.0 and 1.0 with 0.0.
    EXPECT_NE(s.find(R"("auto":{"pitch":null,"loudness":{"t":[0.0,1.0],"c":[-3.0,0.0]},)"), std::string::npos) << s;
    EXPECT_TRUE(s.ends_with(R"("seed":18446744073709551615,"rate":0.0,"len":0})")) << s;
}

TEST(ServingEngineVersion, SmallestAtOrAboveElseLargest) {
    // Newest first, the order in which available_engine_versions gives its list.
    const std::vector<uint32_t> available{25, 22, 20};
    // With 25, 22 and 20 at hand, 21 goes up to 22 and 23 goes up to 25. Nothing reaches 30, so it
    // takes the largest, 25. A request of 0 takes the smallest, 20.
    struct Case {
        uint32_t requested, served;
    } cases[] = {{20, 20}, {21, 22}, {22, 22}, {23, 25}, {30, 25}, {0, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(engines::serving_engine_version(available, c.requested), c.served) << c.requested;
    const std::vector<uint32_t> low{22, 21, 20};
    EXPECT_EQ(engines::serving_engine_version(low, 23), 22u);
    // An empty list still gives 20, the version of the built-in engine, so a caller gets a usable
    // answer without any library.
    EXPECT_EQ(engines::serving_engine_version({}, 23), 20u);
}

TEST(EngineDispatch, WithoutLibrariesTheBuiltInEngineAnswers) {
    EXPECT_EQ(engines::available_engine_versions(), std::vector<uint32_t>{20});
    const auto notes = one_note();
    const VoiceProfile voice;
    // The library call itself reports that nothing can serve it with nullopt. The engine_
    // functions below turn that into the built-in result.
    EXPECT_EQ(engines::call_engine_library(25, {"sing", "tube", &notes, &voice, nullptr, 3, 0.0, 0}), std::nullopt);
    // Results are compared bit for bit, which works because the same notes, voice and seed give
    // the same samples on both paths.
    EXPECT_EQ(engines::engine_sing(25, EngineKind::Formant, notes, voice, 3, nullptr),
              sing_phrase(notes, voice, Renderer::Formant, 3, false, nullptr));
    EXPECT_EQ(engines::engine_pitch(20, notes, voice, 2000.0, 100), compute_pitch_track(notes, voice, 2000.0, 100));
    EXPECT_EQ(engines::engine_calibration(20, EngineKind::Tube, voice),
              measure_calibration_gain(Renderer::Tube, voice, voice.center_midi));
    // Having no library for version 25 is no failure: the slot for the error text stays empty.
    EXPECT_EQ(engines::take_last_engine_error(), std::nullopt);
}

TEST(EngineDispatch, LibrariesServeTheirVersionsThroughTheRule) {
    TempFolder dir;
    load_engine(dir.path, 22);
    load_engine(dir.path / "b", 25);
    EXPECT_EQ(engines::available_engine_versions(), (std::vector<uint32_t>{25, 22, 20}));
    EXPECT_EQ(::available_engine_versions(), (std::vector<uint32_t>{25, 22, 20}));  // the model sees them too
    const auto notes = one_note();
    const VoiceProfile voice;
    // With 25 and 22 loaded, 21 and 22 are served by v22, 23 goes up to v25, and 99 lies above
    // both and takes the largest, v25. The first sample shows which copy answered.
    struct Case {
        uint32_t requested;
        float first;  // the test engine's first sample: version / 100
    } cases[] = {{21, 0.22f}, {22, 0.22f}, {23, 0.25f}, {99, 0.25f}};
    for (const auto& c : cases) {
        const auto s = engines::engine_sing(c.requested, EngineKind::Tube, notes, voice, 1, nullptr);
        // Must stop the test on a wrong size, because samples 0 and 7 are read next.
        ASSERT_EQ(s.size(), 4800u);
        EXPECT_EQ(s[0], c.first) << c.requested;
        // The samples rise by 1/1000 each, so v22 gives 0.22 + 0.007 = 0.227 at index 7. This
        // shows that the bytes after the first sample are decoded in order too.
        EXPECT_EQ(s[7], c.first + 7.0f / 1000.0f);
    }
    // 20 and below: the built-in engine, no library call.
    EXPECT_EQ(engines::engine_sing(20, EngineKind::Tube, notes, voice, 1, nullptr),
              sing_phrase(notes, voice, Renderer::Tube, 1, false, nullptr));
    // Version 23 is served by v25, so all five points are 25.0. The calibration after it goes to
    // v22, which answers a tenth of its version, 2.2.
    EXPECT_EQ(engines::engine_pitch(23, notes, voice, 100.0, 5), std::vector<double>(5, 25.0));
    EXPECT_EQ(engines::engine_calibration(22, EngineKind::Formant, voice), 2.2);
    EXPECT_EQ(engines::take_last_engine_error(), std::nullopt);
    // What the library received.
    using LastFn = size_t (*)(char*, size_t);
    // The request is read from the v25 copy, whose last call was the pitch request for 23. The
    // later calibration went to v22 and the sing request for 20 reached no library, so neither has
    // replaced it.
    auto last =
        control<LastFn>(dir.path / "b" / engines::engine_library_file_name(25, 1), "tessaryn_test_engine_last_request");
    ASSERT_NE(last, nullptr);
    // Asks twice: with a null buffer for the length, then with a buffer of that size for the text.
    std::string got(last(nullptr, 0), '\0');
    last(got.data(), got.size());
    EXPECT_TRUE(got.starts_with(R"({"op":"pitch","backend":"tube","notes":[{)")) << got;
    EXPECT_TRUE(got.ends_with(R"("auto":null,"seed":0,"rate":100.0,"len":5})")) << got;
}

// A library that fails to answer costs the caller nothing but a message: the built-in engine does
// the work and the slot holds one sentence with the version that failed and the reason.
TEST(EngineDispatch, FailuresFallBackWithOneSentence) {
    TempFolder dir;
    load_engine(dir.path / "a", 25, "no_answer");
    const auto notes = one_note();
    const VoiceProfile voice;
    const auto builtin = sing_phrase(notes, voice, Renderer::Tube, 5, false, nullptr);
    EXPECT_EQ(engines::engine_sing(25, EngineKind::Tube, notes, voice, 5, nullptr), builtin);
    EXPECT_EQ(engines::take_last_engine_error(), "Engine v25 could not sing this (no answer); v20 did.");
    EXPECT_EQ(engines::take_last_engine_error(), std::nullopt);  // taking empties the slot

    load_engine(dir.path / "b", 30, "error");
    EXPECT_EQ(engines::engine_pitch(30, notes, voice, 1000.0, 50), compute_pitch_track(notes, voice, 1000.0, 50));
    // last_engine_error reads without emptying the slot, so this text is still there when the next
    // failure comes. The three bytes are the UTF-8 form of U+FFFD, the replacement character.
    EXPECT_EQ(engines::last_engine_error(), "Engine v30 could not sing this (voice \xEF\xBF\xBD broke); v20 did.");
    auto count =
        control<CountFn>(dir.path / "b" / engines::engine_library_file_name(30, 1), "tessaryn_test_engine_count");
    ASSERT_NE(count, nullptr);
    // Counts belong to the v30 copy, which has had just the one pitch call.
    EXPECT_EQ(count("call"), 1u);
    EXPECT_EQ(count("free"), 1u);  // the error reply was handed back once
    // A later failure replaces the text.
    EXPECT_EQ(engines::engine_calibration(25, EngineKind::Tube, voice),
              measure_calibration_gain(Renderer::Tube, voice, voice.center_midi));
    EXPECT_EQ(engines::take_last_engine_error(), "Engine v25 could not sing this (no answer); v20 did.");
}

TEST(EngineDispatch, RepliesOfTheWrongSizeFallBackSilently) {
    TempFolder dir;
    const auto notes = one_note();
    const VoiceProfile voice;
    const double builtin_gain = measure_calibration_gain(Renderer::Tube, voice, voice.center_midi);
    // The versions go up with each load, and each request names the one just loaded. An exact
    // match wins, so every call reaches the copy with the mode meant for it.
    load_engine(dir.path / "a", 21, "pitch_long");
    EXPECT_EQ(engines::engine_pitch(21, notes, voice, 100.0, 8), compute_pitch_track(notes, voice, 100.0, 8));
    load_engine(dir.path / "b", 22, "cal_nan");
    // A NaN that got through would fail this comparison too, since NaN equals nothing. Both bad
    // calibration replies lead to the same built-in gain.
    EXPECT_EQ(engines::engine_calibration(22, EngineKind::Tube, voice), builtin_gain);
    load_engine(dir.path / "c", 23, "cal_two");
    EXPECT_EQ(engines::engine_calibration(23, EngineKind::Tube, voice), builtin_gain);
    EXPECT_EQ(engines::take_last_engine_error(), std::nullopt);
    // A sing reply of no bytes is an empty phrase, not a failure.
    load_engine(dir.path / "d", 24, "empty");
    // An empty reply is taken as the answer, so no built-in phrase is sung in its place. Pitch and
    // calibration differ, because there the number of values is known beforehand.
    EXPECT_TRUE(engines::engine_sing(24, EngineKind::Tube, notes, voice, 1, nullptr).empty());
    EXPECT_EQ(engines::take_last_engine_error(), std::nullopt);
}

TEST(DecodeReplies, WholeLittleEndianGroups) {
    // Ten bytes are two groups of four with two bytes left over, which are dropped. The eleven
    // bytes below are one group of eight with three left over. A reply cut short thus gives fewer
    // values and never a partly filled one.
    const uint8_t f32[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0, 0xaa, 0xbb};
    EXPECT_EQ(engines::decode_f32_reply(f32), (std::vector<float>{1.0f, -2.0f}));
    const uint8_t f64[] = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 1, 2, 3};
    EXPECT_EQ(engines::decode_f64_reply(f64), std::vector<double>{1.0});
    EXPECT_TRUE(engines::decode_f32_reply({}).empty());
}

// Each refused file fails at a later check than the one before, with its own text: opening, size
// and digest, loading, exports, then the reported versions. To reach a later check, a file has to
// pass the earlier ones, so the entries are made from the very files on disk.
TEST(LoadEngineLibrary, ChecksSizeDigestExportsAndVersions) {
    TempFolder dir;
    const auto path = [&](const std::string& name) { return dir / name; };
    // Installed first but loaded last, after all the refusals, to show that they leave the
    // registry fit to take version 21.
    const feed::Engine good = install_engine(dir.path, 21, TESSARYN_TEST_ENGINE, "good.dll");

    auto missing = engines::load_engine_library(good, path("missing.dll"));
    ASSERT_FALSE(missing);
    // For a file that cannot be opened the system's own message is passed on.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // One byte more than the catalogue says, and a digest in upper case.
    feed::Engine longer = install_engine(dir.path, 21, TESSARYN_TEST_ENGINE, "long.dll");
    // The entry was made before the byte was added, so its size and digest still describe the
    // shorter file.
    write_bytes(path("long.dll"), read_bytes(path("long.dll")) + "x");
    EXPECT_EQ(engines::load_engine_library(longer, path("long.dll")).error(), "the file is damaged");
    // The file is untouched and the digest names the same value. It is refused because the digests
    // are compared as text, in which upper and lower case differ.
    feed::Engine upper = good;
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(engines::load_engine_library(upper, path("good.dll")).error(), "the file is damaged");

    // Right size and digest, but no shared object.
    write_bytes(path("text.dll"), "not a library");
    // The size 13 is the length of "not a library" and the digest is taken from the same text, so
    // only the attempt to load it can fail.
    feed::Engine text{21, 1, {}, "u", 13, feed::sha256_hex("not a library")};
    EXPECT_EQ(engines::load_engine_library(text, path("text.dll")).error(), "Windows does not load it");

    const feed::Engine no_call = install_engine(dir.path, 21, TESSARYN_TEST_ENGINE_NO_CALL, "nocall.dll");
    EXPECT_EQ(engines::load_engine_library(no_call, path("nocall.dll")).error(), "it is not an engine");
    const feed::Engine no_abi = install_engine(dir.path, 21, TESSARYN_TEST_ENGINE_NO_ABI, "noabi.dll");
    EXPECT_EQ(engines::load_engine_library(no_abi, path("noabi.dll")).error(), "it is not an engine");
    {
        // The engine now reports abi 2, which is not what its entry says. The guard ends with the
        // block, so the copies loaded later are not affected by it.
        EnvGuard abi("TESSARYN_TEST_ENGINE_ABI", "2");
        const feed::Engine e = install_engine(dir.path, 21, TESSARYN_TEST_ENGINE, "abi2.dll");
        EXPECT_EQ(engines::load_engine_library(e, path("abi2.dll")).error(), "it is another version");
    }
    {
        // The same with the engine version: the library says 22 while its entry says 21.
        EnvGuard v("TESSARYN_TEST_ENGINE_VERSION", "22");
        const feed::Engine e = install_engine(dir.path, 21, TESSARYN_TEST_ENGINE, "v22.dll");
        EXPECT_EQ(engines::load_engine_library(e, path("v22.dll")).error(), "it is another version");
    }
    EXPECT_EQ(engines::available_engine_versions(), std::vector<uint32_t>{20});  // nothing registered so far
    ASSERT_TRUE(engines::load_engine_library(good, path("good.dll")));
    EXPECT_EQ(engines::available_engine_versions(), (std::vector<uint32_t>{21, 20}));
}

TEST(LoadEngineLibrary, LoadsTheFileThatWasOpenedNotWhatThePathNamesLater) {
    // The library is loaded through the open file: a file renamed over the
    // path after the open (after the checks) is not what gets loaded.
    TempFolder dir;
    // The two files differ in one visible way: other.dll lacks the tessaryn_engine_call export.
    // Looking for that symbol tells which of them was loaded.
    std::filesystem::copy_file(TESSARYN_TEST_ENGINE, dir / "lib.dll");
    std::filesystem::copy_file(TESSARYN_TEST_ENGINE_NO_CALL, dir / "other.dll");
    auto file = platform::ReadFile::open(dir / "lib.dll");
    ASSERT_TRUE(file) << file.error();
    // The rename gives the path to the other file, while the open descriptor goes on referring to
    // the first one.
    std::filesystem::rename(dir / "other.dll", dir / "lib.dll");
    auto lib = platform::DynLib::load(*file);
    ASSERT_TRUE(lib);
    EXPECT_NE(lib->symbol("tessaryn_engine_call"), nullptr);  // the opened file has it; the new one does not
    // A second library opened the same way is a library of its own, even
    // though the first one's descriptor was closed in between.
    file = platform::ReadFile::open(dir / "lib.dll");
    ASSERT_TRUE(file);
    auto second = platform::DynLib::load(*file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->symbol("tessaryn_engine_call"), nullptr);
    // Both files export this symbol. Different addresses show two libraries in memory at once, the
    // first still loaded.
    EXPECT_NE(second->symbol("tessaryn_engine_version"), lib->symbol("tessaryn_engine_version"));
}

TEST(LoadFeedEngines, LoadsWhatIsOnDiskAndKeepsTheLastFailure) {
    TempFolder dir;
    // Both variables are set before engines_folder is asked, because the folder depends on them.
    // TESSARYN_FEED is unset so that a value from the surrounding environment cannot lead to
    // another folder.
    EnvGuard local("LOCALAPPDATA", dir.path.string());
    EnvGuard feed_url("TESSARYN_FEED", std::nullopt);
    const auto folder = dir.path / "Tessaryn" / "engines";
    ASSERT_EQ(engines::engines_folder(), folder);
    std::vector<feed::Engine> catalogue;
    {
        EnvGuard v("TESSARYN_TEST_ENGINE_VERSION", "22");
        catalogue.push_back(install_engine(folder, 22));
    }
    // A copy and not a reference: the push_back calls may move the vector's storage.
    feed::Engine v20 = catalogue[0];
    v20.version = 20;
    catalogue.push_back(v20);  // never loaded from disk
    feed::Engine abi2 = catalogue[0];
    // An entry for another abi is passed over without a text, like the absent file below.
    abi2.version = 26;
    abi2.abi = 2;
    catalogue.push_back(abi2);
    feed::Engine absent = catalogue[0];
    absent.version = 27;  // no file: no text
    catalogue.push_back(absent);
    feed::Engine bad1 = install_engine(folder, 23);
    // The entries for 23 and 24 are changed after installing, so their files are there but do not
    // fit them. Both fail, and as the slot holds one text, that of v24, the later entry, is left.
    bad1.size += 1;
    feed::Engine bad2 = install_engine(folder, 24);
    bad2.sha256 = std::string(64, '0');
    catalogue.push_back(bad1);
    catalogue.push_back(bad2);
    EnvGuard reports("TESSARYN_TEST_ENGINE_VERSION", "22");  // what the copy of v22 says when it loads
    engines::load_feed_engines(catalogue);
    EXPECT_EQ(engines::available_engine_versions(), (std::vector<uint32_t>{22, 20}));
    EXPECT_EQ(engines::take_last_engine_error(), "Engine v24 could not be used: the file is damaged.");
    // A second pass skips what is registered and tries the others again.
    engines::load_feed_engines(catalogue);
    // The slot was emptied by the take above, so this text comes from the second pass and shows
    // that v24 was tried again.
    EXPECT_EQ(engines::take_last_engine_error(), "Engine v24 could not be used: the file is damaged.");
}

TEST(EnginesFolder, FollowsLocalAppDataAndTheOverride) {
    TempFolder dir;
    EnvGuard local("LOCALAPPDATA", dir.path.string());
    {
        // A feed on the local machine gets a folder of its own, so its engines do not mix with
        // those of the real feed.
        EnvGuard feed_url("TESSARYN_FEED", "http://127.0.0.1:8000/v1/feed.json");
        EXPECT_EQ(engines::engines_folder(), dir.path / "Tessaryn" / "engines-test");
    }
    {
        // The part before the @ is user information, and the host is what follows. Although the
        // text starts like a local address, the feed is remote and the ordinary folder is used. A
        // check of the text's beginning alone would get this wrong.
        EnvGuard feed_url("TESSARYN_FEED", "http://127.0.0.1:80@remote.example/");
        EXPECT_EQ(engines::engines_folder(), dir.path / "Tessaryn" / "engines");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "Tessaryn"));  // not created here
    EXPECT_EQ(engines::engine_library_file_name(21, 1), "tessaryn-engine-v21-abi1.dll");
}

TEST(EngineDispatch, CallsRunInParallelWithoutTheRegistryLock) {
    // Two pitch calls held inside the library at once: no lock of ours spans a call.
    TempFolder dir;
    load_engine(dir.path, 22);
    const auto lib = dir.path / engines::engine_library_file_name(22, 1);
    auto hold = control<HoldFn>(lib, "tessaryn_test_engine_hold_pitch");
    auto count = control<CountFn>(lib, "tessaryn_test_engine_count");
    ASSERT_TRUE(hold && count);
    // Must come before the threads start, or a call could pass through before the hold is set.
    hold(1);
    const auto notes = one_note();
    const VoiceProfile voice;
    // Each vector is written by one thread and read only after the joins, so no lock is needed.
    std::vector<double> a, b;
    std::thread t1([&] { a = engines::engine_pitch(22, notes, voice, 10.0, 3); });
    std::thread t2([&] { b = engines::engine_pitch(22, notes, voice, 10.0, 3); });
    // Waits up to 2000 steps of about a millisecond. If calls ran one at a time, the count would
    // stay at 1, and the loop would end and fail the check below instead of hanging.
    for (int i = 0; i < 2000 && count("pitch_waiting") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An EXPECT on purpose of control flow: an early return here would destroy two joinable
    // threads, which ends the process, and would leave the calls held.
    EXPECT_EQ(count("pitch_waiting"), 2u);
    // Meanwhile the registry answers at once.
    EXPECT_EQ(engines::available_engine_versions(), (std::vector<uint32_t>{22, 20}));
    // Has to come before the joins, which would otherwise wait for calls that are still held.
    hold(0);
    t1.join();
    t2.join();
    EXPECT_EQ(a, std::vector<double>(3, 22.0));
    EXPECT_EQ(b, std::vector<double>(3, 22.0));
}

TEST(ChooseEngineOffer, NeededFirstThenTheNewestUnlessSkipped) {
    // By default an entry that can be offered: abi 1 and a url that is not empty. The size and
    // digest are fillers, as no file is read here.
    auto entry = [](uint32_t v, uint32_t abi = 1, std::string url = "https://x/e") {
        return feed::Engine{v, abi, {"notes"}, std::move(url), 10, std::string(64, 'a')};
    };
    // Only version 20 is available while the table runs. In the first row 28 is in use and
    // missing, so it is offered as needed, ahead of the newer 30 and although 28 was skipped. In
    // the second nothing is in use and 30 is offered as the newest. In the third that same version
    // is skipped, so there is no offer. In the fourth, abi 2 and an empty url rule out both
    // entries, even for the needed 29.
    struct Case {
        std::vector<feed::Engine> catalogue;
        std::vector<uint32_t> in_use;
        uint32_t skipped;
        std::optional<uint32_t> offered;
        bool needed;
    } cases[] = {
        {{entry(30), entry(28)}, {28}, 28, 28, true},
        {{entry(30), entry(28)}, {}, 0, 30, false},
        {{entry(30)}, {}, 30, std::nullopt, false},
        {{entry(30, 2), entry(29, 1, "")}, {29}, 0, std::nullopt, false},
        {{entry(20)}, {20}, 0, std::nullopt, false},  // 20 is always available
        {{entry(100000)}, {}, 0, std::nullopt, false},
        {{entry(25), entry(25)}, {}, 0, 25, false},
        {{}, {21}, 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto offer = engines::choose_engine_offer(c.catalogue, c.in_use, c.skipped);
        // Stops the test on a mismatch, so that below both optionals are known to hold a value.
        ASSERT_EQ(offer.has_value(), c.offered.has_value());
        if (offer) {
            EXPECT_EQ(offer->engine.version, *c.offered);
            EXPECT_EQ(offer->needed, c.needed);
        }
    }
    // Of equal versions, the later entry.
    auto first = entry(25), second = entry(25);
    second.url = "https://x/second";
    EXPECT_EQ(engines::choose_engine_offer(std::vector{first, second}, {}, 0)->engine.url, "https://x/second");
    // An available version is no candidate.
    TempFolder dir;
    // Loaded only after the table, because the registry cannot shrink and the rows count on 20
    // being the newest available.
    load_engine(dir.path, 30);
    EXPECT_EQ(engines::choose_engine_offer(std::vector{entry(30)}, std::vector<uint32_t>{30}, 0), std::nullopt);
    // Only newer than the newest available is offered unasked.
    EXPECT_EQ(engines::choose_engine_offer(std::vector{entry(29)}, {}, 0), std::nullopt);
    // Version 29 is older than the available 30, yet it is offered once something in use asks for
    // it, because 30 is not the same version.
    EXPECT_TRUE(engines::choose_engine_offer(std::vector{entry(29)}, std::vector<uint32_t>{29}, 0)->needed);
}

}  // namespace
