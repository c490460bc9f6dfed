// The state driven as the frame drives it: made at start, the fetch started,
// poll once per frame, downloads started and cancelled from the notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>

#include "digest.h"
#include "engines/engines.h"
#include "loopback_server.h"
#include "test_support.h"
#include "updates/downloads.h"
#include "updates/update_state.h"

namespace {

namespace fs = std::filesystem;
using updates::UpdateState;
using updates_test::EnvGuard;
using updates_test::LoopbackServer;
using updates_test::read_all;
using updates_test::TempFolder;
using updates_test::wait_until;

std::string bytes(size_t n, char seed) {
    std::string s(n, '\0');
    // The sum is cut to its low eight bits. With seed 3 the bytes start 3, 34, 65; byte 512 is 4,
    // since 512 * 31 is a multiple of 256 and the shift adds 1. Neighbouring 512-byte blocks
    // therefore differ, and a lost or swapped one shows up in a comparison.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 31 + (i >> 9));
    return s;
}

// Size and digest are taken from the body itself, so they match what the server sends as long as
// the route gets the same string. Nothing is escaped: version and url must not contain quotes or
// backslashes.
std::string release_json(const std::string& version, const std::string& url, const std::string& body) {
    return "{\"version\": \"" + version + "\", \"notes\": [\"Better\"], \"url\": \"" + url +
           "\", \"size\": " + std::to_string(body.size()) + ", \"sha256\": \"" + feed::sha256_hex(body) + "\"}";
}

// The version is written as a JSON number here, whereas a release has it as text. The ABI is fixed
// at 1, which the file name in url has to agree with.
std::string engine_json(uint32_t version, const std::string& url, const std::string& body) {
    return "{\"version\": " + std::to_string(version) + ", \"abi\": 1, \"url\": \"" + url +
           "\", \"size\": " + std::to_string(body.size()) + ", \"sha256\": \"" + feed::sha256_hex(body) + "\"}";
}

class Flow : public ::testing::Test {
protected:
    updates::UpdateOptions options() {
        updates::UpdateOptions o;
        // The public half of the pair that signed_feed() signs with; the feed served by the
        // fixture is made with the same pair.
        o.feed_key = updates_test::feed_keys().public_hex();
        o.connect_timeout = std::chrono::seconds(2);
        o.feed_inactivity_seconds = 1;
        o.download_inactivity_seconds = 1;
        return o;
    }
    // One frame: what App::update does with the state.
    void frame(UpdateState& s) { s.poll(); }
    // Polls the state before each check. Tests that must see a worker thread act without poll call
    // wait_until() directly instead.
    bool frames_until(UpdateState& s, const std::function<bool()>& done) {
        return wait_until(done, [&] { frame(s); });
    }
    fs::path updates_dir() const { return local.path / "Tessaryn" / "updates"; }
    // Downloads land here while TESSARYN_FEED is set, as the fixture does. The test that unsets it
    // puts its library in "engines" instead.
    fs::path engines_dir() const { return local.path / "Tessaryn" / "engines-test"; }
    static bool no_part_files(const fs::path& dir) {
        std::error_code ec;
        // A folder that does not exist yet gives an empty range through ec, so the answer is true.
        // A test that wants to see a part file disappear must therefore first wait for it to
        // appear.
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".part") return false;
        return true;
    }

    void SetUp() override {
        // Three full pieces and 17 bytes more, 196625 in all, so the paced route ends on a short
        // piece.
        installer = bytes(3 * 65536 + 17, 3);
        engine = bytes(40000, 9);
        server.route("/dl/Tessaryn-9.0.0-setup.exe",
                     updates_test::in_pieces(installer, 65536, std::chrono::milliseconds(5)));
        server.route("/dl/tessaryn-engine-v25-abi1.dll", updates_test::ok(engine));
        // The /slow routes send headers and no body, which keeps a download open until the test
        // cancels it.
        server.route("/slow/tessaryn-engine-v26-abi1.dll", updates_test::stalls(engine, 0));
        server.route("/slow/Tessaryn-9.1.0-setup.exe", updates_test::stalls(installer, 0));
        // The payload can be put together only now, because its addresses contain the port the
        // server was given. The third engine says version 27 while its file name says v28, so that
        // it gets refused; it needs no route.
        std::string payload = "{\"serial\": 3, \"free\": " +
                              release_json("9.0.0", server.url("/dl/Tessaryn-9.0.0-setup.exe"), installer) +
                              ", \"engines\": [" +
                              engine_json(25, server.url("/dl/tessaryn-engine-v25-abi1.dll"), engine) + ", " +
                              engine_json(26, server.url("/slow/tessaryn-engine-v26-abi1.dll"), engine) + ", " +
                              engine_json(27, server.url("/dl/tessaryn-engine-v28-abi1.dll"), engine) + "]}";
        server.route("/test/feed.json", updates_test::ok(updates_test::signed_feed(payload)));
    }

    // The order of these members matters. The folders exist before the guards that point to them,
    // and the server before the guard that takes its address. Destruction runs the other way
    // round, so the variables are restored before the server stops and the folders are deleted.
    TempFolder roaming, local;
    EnvGuard appdata{"APPDATA", roaming.path.string()};
    EnvGuard localappdata{"LOCALAPPDATA", local.path.string()};
    LoopbackServer server;
    EnvGuard override_url{"TESSARYN_FEED", server.url("/test/feed.json")};
    std::string installer, engine;
    // Atomic, so that the repaint callback may be called from any thread. The callback captures
    // the fixture and must not be called after it is gone.
    std::atomic<int> repaints{0};
    updates::Repaint repaint = [this] { ++repaints; };
};

// Goes through one whole update: feed, download, start of the installer, then a second download
// that must not reach the server.
TEST_F(Flow, FetchesTheFeedThenDownloadsChecksReusesAndStartsTheInstaller) {
    auto s = UpdateState::create(options());
    EXPECT_FALSE(s.held_feed);
    s.start_feed_fetch(repaint);
    ASSERT_TRUE(frames_until(s, [&] { return s.held_feed.has_value(); }));
    // The poll that stores the feed also drops the fetch, so both are seen in the same frame.
    EXPECT_FALSE(s.feed_fetch);
    ASSERT_TRUE(s.held_feed->free);
    // A copy, so that the later steps do not depend on what held_feed contains by then.
    const feed::Release release = *s.held_feed->free;
    EXPECT_EQ(release.version, "9.0.0");

    s.start_app_download(release, repaint);
    ASSERT_TRUE(s.app_download);
    // The total comes from the release description and is there before any byte has arrived.
    EXPECT_EQ(s.app_download->total, installer.size());
    // poll() drops app_download when the result arrives. Holding the shared counter here lets the
    // test read the final count afterwards.
    auto progress = s.app_download->progress;
    ASSERT_TRUE(frames_until(s, [&] { return s.installer_path.has_value(); }));
    EXPECT_FALSE(s.app_download);
    EXPECT_FALSE(s.app_download_error);
    EXPECT_EQ(*s.installer_path, updates_dir() / "Tessaryn-9.0.0-setup.exe");
    EXPECT_EQ(read_all(*s.installer_path), installer);
    EXPECT_EQ(progress->load(), installer.size());
    ASSERT_TRUE(s.installer_release);
    EXPECT_EQ(*s.installer_release, release);
    EXPECT_TRUE(no_part_files(updates_dir()));

    // What InstallUpdate does: take the path out and start it.
    std::vector<fs::path> started;
    // Stands in for the real process start: it records the path and reports success, so no program
    // runs.
    auto fake = [&](const fs::path& p, const std::vector<std::string>&) -> Result<void> {
        started.push_back(p);
        return {};
    };
    // The exchange leaves installer_path empty. Without that, the wait after the second download
    // would succeed at once on the old path.
    fs::path path = *std::exchange(s.installer_path, std::nullopt);
    ASSERT_TRUE(updates::start_installer(path, *s.installer_release, fake));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], updates_dir() / "Tessaryn-9.0.0-setup.exe");

    // A second download of the same release uses the checked file.
    s.start_app_download(release, repaint);
    ASSERT_TRUE(frames_until(s, [&] { return s.installer_path.has_value(); }));
    // Still one request after two downloads, so the second was served from the file on disk.
    EXPECT_EQ(server.hits("/dl/Tessaryn-9.0.0-setup.exe"), 1);
    // A feed fetched from the override address must not end up in the cache that a normal start
    // reads.
    EXPECT_FALSE(fs::exists(roaming.path / "Tessaryn" / "feed.json"));
}

TEST_F(Flow, CancellingAnInstallerDownloadRemovesItsPartFileAndShowsNoError) {
    auto s = UpdateState::create(options());
    feed::Release slow;
    slow.version = "9.1.0";
    slow.url = server.url("/slow/Tessaryn-9.1.0-setup.exe");
    slow.size = installer.size();
    slow.sha256 = feed::sha256_hex(installer);
    s.start_app_download(slow, repaint);
    // Waits for the part file first; otherwise the later check that it is gone could pass before
    // the download had begun.
    ASSERT_TRUE(wait_until([&] { return !no_part_files(updates_dir()); }));
    s.cancel_app_download();
    EXPECT_FALSE(s.app_download);
    // Cancelling clears app_download at once, but the file goes away on the download's own time.
    // No frame is run here, so its removal cannot depend on poll().
    ASSERT_TRUE(wait_until([&] { return no_part_files(updates_dir()); }));
    // A frame after the cancel shows that a late result does not bring back an error or a path.
    frame(s);
    EXPECT_FALSE(s.app_download_error);
    EXPECT_FALSE(s.installer_path);
}

TEST_F(Flow, ANewInstallerDownloadStopsTheOneItReplaces) {
    auto s = UpdateState::create(options());
    feed::Release slow;
    slow.version = "9.1.0";
    slow.url = server.url("/slow/Tessaryn-9.1.0-setup.exe");
    slow.size = installer.size();
    slow.sha256 = feed::sha256_hex(installer);
    s.start_app_download(slow, repaint);
    // Kept before the second start, which replaces app_download and with it the state's own
    // reference to this flag.
    auto first_cancel = s.app_download->cancel_flag;
    // The server counts a request once its headers are complete, so the first download is known to
    // be under way when it is replaced.
    ASSERT_TRUE(wait_until([&] { return server.hits("/slow/Tessaryn-9.1.0-setup.exe") == 1; }));
    s.start_app_download(slow, repaint);
    EXPECT_TRUE(first_cancel->load());
    ASSERT_TRUE(s.app_download);
    // The new download must have a flag of its own; sharing the first one would cancel it from the
    // start.
    EXPECT_FALSE(s.app_download->cancel_flag->load());
    ASSERT_TRUE(wait_until([&] { return server.hits("/slow/Tessaryn-9.1.0-setup.exe") == 2; }));
    s.cancel_app_download();
    ASSERT_TRUE(wait_until([&] { return no_part_files(updates_dir()); }));
    frame(s);
    EXPECT_FALSE(s.app_download_error);
}

TEST_F(Flow, EngineDownloadsAreCheckedLoadedAndCanBeCancelled) {
    auto s = UpdateState::create(options());
    s.start_feed_fetch(repaint);
    ASSERT_TRUE(frames_until(s, [&] { return s.held_feed.has_value(); }));
    ASSERT_EQ(s.held_feed->engines.size(), 3u);
    // Copied, so that the entries stay valid whatever later polls do to held_feed.
    const auto engines = s.held_feed->engines;

    // Its address names another library: refused before any thread starts.
    s.start_engine_download(engines[2], repaint);
    EXPECT_FALSE(s.engine_download);
    EXPECT_EQ(s.engine_download_error, "the engine is described wrongly");

    // Downloaded and checked; these bytes are no library, so the loader's
    // text becomes the engine error.
    s.start_engine_download(engines[0], repaint);
    EXPECT_FALSE(s.engine_download_error);
    ASSERT_TRUE(s.engine_download);
    // Waits for the download to end rather than for engine_installed, because this one ends in an
    // error.
    ASSERT_TRUE(frames_until(s, [&] { return !s.engine_download; }));
    EXPECT_FALSE(s.engine_installed);
    EXPECT_EQ(s.engine_download_error, "Windows does not load it");
    // The file passed its size and digest check and stays in place even though loading it failed.
    EXPECT_EQ(read_all(engines_dir() / "tessaryn-engine-v25-abi1.dll"), engine);

    // Cancelled like an installer download.
    s.start_engine_download(engines[1], repaint);
    ASSERT_TRUE(wait_until([&] { return !no_part_files(engines_dir()); }));
    s.cancel_engine_download();
    EXPECT_FALSE(s.engine_download);
    ASSERT_TRUE(wait_until([&] { return no_part_files(engines_dir()); }));
    frame(s);
    EXPECT_FALSE(s.engine_download_error);
    // Neither the part file nor a file under the final name may be left after a cancel.
    EXPECT_FALSE(fs::exists(engines_dir() / "tessaryn-engine-v26-abi1.dll"));
}

#ifdef TESSARYN_TEST_ENGINE
TEST_F(Flow, ADownloadedEngineLibraryIsLoadedOnItsThreadAndReported) {
    const std::string library = read_all(TESSARYN_TEST_ENGINE);  // reports version 21, ABI 1
    // read_all() gives an empty string for a file it cannot open, so a wrong library path stops
    // the test here and not in a later check.
    ASSERT_FALSE(library.empty());
    // This engine is not in the fixture's feed, so the test adds the route and fills in the
    // description by hand. The file name must carry the same version and ABI as the fields.
    server.route("/dl/tessaryn-engine-v21-abi1.dll", updates_test::ok(library));
    feed::Engine e;
    e.version = 21;
    e.abi = 1;
    e.url = server.url("/dl/tessaryn-engine-v21-abi1.dll");
    e.size = library.size();
    e.sha256 = feed::sha256_hex(library);
    auto s = UpdateState::create(options());
    s.start_engine_download(e, repaint);
    ASSERT_TRUE(frames_until(s, [&] { return !s.engine_download; }));
    EXPECT_FALSE(s.engine_download_error) << *s.engine_download_error;
    EXPECT_TRUE(s.engine_installed);
    EXPECT_EQ(s.engine_installed_version, 21u);
    // Beyond the state's own report, the engine list must now contain the version, which shows
    // that the library was really taken up.
    auto versions = engines::available_engine_versions();
    EXPECT_NE(std::find(versions.begin(), versions.end(), 21u), versions.end());
}
#endif

TEST_F(Flow, TheCachedFeedsEngineLibrariesAreCheckedOffTheInterfaceThread) {
    // Hides the fixture's override, so the state starts from the cached feed. At the end of the
    // test the fixture's address comes back, and after that the fixture's own guard restores the
    // original value.
    EnvGuard no_override("TESSARYN_FEED", std::nullopt);
    // A 100 MB library file: hashing it takes half a second, far longer than
    // the state may take to be made.
    fs::path lib = local.path / "Tessaryn" / "engines" / "tessaryn-engine-v23-abi1.dll";
    // The file is made empty and then extended, which fills it with zero bytes without building
    // 100 MB in memory. Its length equals the size in the feed, so the size alone cannot rule it
    // out and the content has to be hashed.
    updates_test::write_all(lib, "");
    fs::resize_file(lib, 100'000'000);
    std::string payload =
        "{\"serial\": 2, \"engines\": [{\"version\": 23, \"abi\": 1, \"url\": "
        "\"https://h/tessaryn-engine-v23-abi1.dll\", \"size\": 100000000, \"sha256\": \"" +
        std::string(64, '0') + "\"}]}";
    // Must be written before create(), which is where the cached feed is read; the test expects
    // held_feed without starting a fetch.
    updates_test::write_all(roaming.path / "Tessaryn" / "feed.json", updates_test::signed_feed(payload));
    auto start = std::chrono::steady_clock::now();
    auto s = UpdateState::create(options());
    auto made_in = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(s.held_feed);
    // Checked before the first frame: the feed is already held while the library check is still
    // running, so create() did not wait for it.
    EXPECT_TRUE(s.engines_loading());
    EXPECT_LT(made_in, std::chrono::milliseconds(100));
    ASSERT_TRUE(frames_until(s, [&] { return !s.engines_loading(); }));
    // The digest does not match, so the library was refused with the loader's text.
    auto error = engines::take_last_engine_error();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Engine v23 could not be used: the file is damaged.");
}

TEST_F(Flow, PollTakesEachDownloadResultByItsRules) {
    auto s = UpdateState::create(options());
    // Puts a download into the state without a thread. The test keeps the sending end and so
    // decides when a result arrives, or that none does.
    auto make_app = [&](bool cancelled) {
        auto [tx, rx] = updates::make_channel<updates::DownloadResult>();
        s.app_download.emplace(updates::AppDownload{std::move(rx),
                                                    std::make_shared<std::atomic<uint64_t>>(0),
                                                    std::make_shared<std::atomic<bool>>(cancelled),
                                                    10,
                                                    {}});
        // The explicit move is needed because tx is a structured binding, which a return statement
        // does not move by itself.
        return std::move(tx);
    };
    {
        auto tx = make_app(false);
        frame(s);
        EXPECT_TRUE(s.app_download);  // nothing yet
        tx.send(fail("the download is damaged, try again"));
        frame(s);
        EXPECT_FALSE(s.app_download);
        EXPECT_EQ(s.app_download_error, "the download is damaged, try again");
    }
    {
        // The error from the block above is still set at this point. Taking a cancelled result
        // must clear it as well as add none of its own.
        auto tx = make_app(true);
        tx.send(fail("cancelled"));
        frame(s);
        EXPECT_FALSE(s.app_download);
        EXPECT_FALSE(s.app_download_error);
    }
    { auto tx = make_app(false); }  // the thread ended without a message
    frame(s);
    EXPECT_FALSE(s.app_download);
    EXPECT_FALSE(s.app_download_error);
    EXPECT_FALSE(s.installer_path);

    auto [tx, rx] = updates::make_channel<updates::DownloadResult>();
    s.engine_download.emplace(updates::EngineDownload{feed::Engine{}, std::move(rx),
                                                      std::make_shared<std::atomic<uint64_t>>(0),
                                                      std::make_shared<std::atomic<bool>>(false), 10});
    // The version reported after the poll has to come from this stored engine, as the message
    // carries just a path.
    s.engine_download->engine.version = 31;
    // poll() takes the path as a finished result and does not open it, so the file need not exist.
    tx.send(fs::path("/somewhere/tessaryn-engine-v31-abi1.dll"));
    frame(s);
    EXPECT_FALSE(s.engine_download);
    EXPECT_TRUE(s.engine_installed);
    EXPECT_EQ(s.engine_installed_version, 31u);
}

}  // namespace
