/*
 * Exercises the update download against a loop-back server and a temporary folder, then the start
 * of the installer against a spawn function that records its calls. release_for() describes a body
 * by its length and digest, so a test makes damage by serving other bytes or by altering the
 * entry. The Download fixture holds the folder, the server and the atomics a download reports
 * through, which lets a test run the download on a second thread and watch or cancel it from the
 * first. The DownloadRules tests call the name, stale-file and digest checks directly and need
 * neither server nor folder.
 */
#include "updates/downloads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <string>

#include "digest.h"
#include "loopback_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using updates::DownloadSettings;
using updates_test::EnvGuard;
using updates_test::LoopbackServer;
using updates_test::read_all;
using updates_test::TempFolder;
using updates_test::wait_until;
using updates_test::write_all;

// Repeatable pseudo-random bytes: the 32-bit state wraps on overflow and its top byte is taken,
// because the low bits of such a generator repeat quickly. With seed 1 the first state is 1664525
// + 1013904223 = 1015568748, whose top byte is 60. Another seed gives other bytes of the same
// length, which is how tests damage content without changing the size.
std::string payload(size_t n, uint32_t seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Size and digest come from the body, so the entry is right for exactly these bytes until a test
// alters it. The version stays 9.0.0 whatever the URL says; the expected file names follow the
// URL's last segment instead.
feed::Release release_for(const std::string& url, const std::string& body) {
    feed::Release r;
    r.version = "9.0.0";
    r.url = url;
    r.size = body.size();
    r.sha256 = feed::sha256_hex(body);
    return r;
}

// A set, since a directory is listed in no fixed order. Throws when the folder does not exist, so
// call it only after something has made the folder.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// Tests poll this while a download is starting, perhaps before its folder exists; the error code
// turns that into an empty list instead of an exception. extension() looks from the last dot on,
// so "x.exe.17-3.part" counts too.
std::vector<fs::path> part_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".part") out.push_back(e.path());
    return out;
}

// Googletest builds a new fixture for each test, so folder, server and counters start fresh. The
// "updates" folder is only named here, not made, which lets a test check whether a download
// created it.
class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite() { updates::http_init(); }
    // The one-second inactivity limit keeps stall tests short, and the 30-second deadline is far
    // enough away not to end a transfer first. The job id goes into the part file's name, so
    // downloads running side by side need different ids.
    DownloadSettings settings(uint64_t job = 1) {
        DownloadSettings s;
        s.http.plain_http = true;
        s.http.inactivity_seconds = 1;
        s.deadline = std::chrono::seconds(30);
        s.job_id = job;
        return s;
    }
    // Runs on whichever thread calls it, hence the atomic counters. Two runs at once would share
    // progress and cancel; the test with two jobs therefore calls download_update_file itself.
    updates::DownloadResult run(const feed::Release& entry, const DownloadSettings& s) {
        return updates::download_update_file(
            entry, folder(), progress, cancel, [&] { ++repaints; }, s);
    }
    updates::DownloadResult run(const feed::Release& entry) { return run(entry, settings()); }
    fs::path folder() const { return temp.path / "updates"; }

    TempFolder temp;
    LoopbackServer server;
    std::atomic<uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    std::atomic<int> repaints{0};
};

// The suffix has to be lower-case and at the very end: "setup.Exe" and "setup.exe.zip" both fail.
// A leading dot is refused, as are spaces, percent signs, tildes, question marks and bytes outside
// ASCII.
TEST(DownloadRules, FileNames) {
    struct Case {
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {"Tessaryn-0.8.0-setup.exe", true},
        {"tessaryn-engine-v21-abi1.dll", true},
        {"a_b-c.d.exe", true},
        {"x.exe", true},
        {"Tessaryn-0.8.0-setup.EXE", false},
        {"setup.Exe", false},
        {"setup.msi", false},
        {"setup.exe.zip", false},
        {"my setup.exe", false},
        {"my%20setup.exe", false},
        {"setup~1.exe", false},
        {"s\xc3\xa9tup.exe", false},
        {".hidden.exe", false},
        {".exe", false},
        {"exe", false},
        {"", false},
        {"setup.exe?x=1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updates::download_name_allowed(c.name), c.allowed) << c.name;
    EXPECT_EQ(updates::last_segment("https://host/a/b/Tessaryn-1-setup.exe"), "Tessaryn-1-setup.exe");
    EXPECT_EQ(updates::last_segment("no-slash.exe"), "no-slash.exe");
    // A URL that ends in a slash has an empty last segment, which the name rule above refuses.
    EXPECT_EQ(updates::last_segment("https://host/dir/"), "");
}

// A stale name starts with "Tessaryn-" and ends in "-setup.exe" or ".part", with case counting in
// both. Prefix and suffix may overlap: "Tessaryn-setup.exe" has 18 characters although the two
// parts add up to 9 + 10 = 19, so a rule that asked for the summed length would miss it.
TEST(DownloadRules, StaleFiles) {
    struct Case {
        const char* name;
        bool stale;
    };
    const Case cases[] = {
        {"Tessaryn-2.3.0-setup.exe", true},
        {"Tessaryn-2.3.0-setup.exe.part", true},
        {"Tessaryn-2.3.0-setup.exe.17-3.part", true},
        {"Tessaryn-setup.exe", true},  // the prefix and the suffix share the hyphen
        {"Tessaryn-.part", true},
        {"Tessaryn-", false},
        {"Tessaryn-2.3.0.exe", false},
        {"Tessaryn.part", false},
        {"tessaryn-2.3.0-setup.exe", false},
        {"tessaryn-engine-v21-abi1.dll.part", false},
        {"tessaryn-engine-v21-abi1.dll", false},
        {"notes.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updates::stale_update_file(c.name), c.stale) << c.name;
}

TEST(DownloadRules, TheCheckComparesLengthAndLowerCaseDigestExactly) {
    const std::string body = "installer bytes";
    feed::Release r = release_for("https://h/x.exe", body);
    std::string digest = feed::sha256_hex(body);
    EXPECT_TRUE(updates::check_download(body.size(), digest, r));
    EXPECT_EQ(updates::check_download(body.size() + 1, digest, r).error(), "the download is damaged, try again");
    EXPECT_EQ(updates::check_download(body.size() - 1, digest, r).error(), "the download is damaged, try again");
    std::string upper = digest;
    // std::toupper takes only values that fit an unsigned char, hence the inner cast. The check
    // needs at least one letter from a to f in the digest, as digits alone would come out
    // unchanged.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    r.sha256 = upper;
    EXPECT_FALSE(updates::check_download(body.size(), digest, r));
}

// The entry is judged before anything else happens, so a refusal leaves no folder and no request
// behind.
TEST_F(Download, RefusedEntriesTouchNothing) {
    const char* names[] = {"Tessaryn-0.8.0-setup.EXE",
                           "setup.msi",
                           "my setup.exe",
                           "a%41.exe",
                           "a~b.exe",
                           "\xc3\xa9.exe",
                           ".setup.exe",
                           ""};
    // Each name breaks the name rule in its own way; the empty one leaves a URL that ends in
    // "/dl/".
    for (const char* n : names) {
        feed::Release r = release_for(server.url("/dl/") + n, "abc");
        auto got = run(r);
        ASSERT_FALSE(got) << n;
        EXPECT_EQ(got.error(), "the update is described wrongly") << n;
    }
    // The two sizes just outside the range: zero, and one byte more than 300 * 1048576 =
    // 314572800.
    for (uint64_t size : {uint64_t{0}, uint64_t{314572801}}) {
        feed::Release r = release_for(server.url("/dl/Tessaryn-1.0.0-setup.exe"), "abc");
        r.size = size;
        auto got = run(r);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "the update is described wrongly") << size;
    }
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(server.hits("/dl/Tessaryn-1.0.0-setup.exe"), 0);

    // The largest size passes the rules: this one fails at the server instead.
    feed::Release largest = release_for(server.url("/dl/Tessaryn-1.0.0-setup.exe"), "abc");
    // Nothing is routed at this path, so the 404 shows that the entry passed the rules and a
    // request was sent.
    largest.size = 314572800;
    auto got = run(largest);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "The requested URL returned error: 404");
    EXPECT_TRUE(part_files(folder()).empty());
}

// The file must appear under its final name only after the whole body has been checked; until then
// the bytes live in the job's part file.
TEST_F(Download, AGoodDownloadIsCheckedAndKeptUnderItsName) {
    // 327803 bytes in pieces of 65536 make six, five full ones and a last one of 123 bytes. The
    // pauses between them leave time to look at the folder mid-transfer, and the six pieces
    // explain the lower bound on repaints at the end.
    const std::string body = payload(5 * 65536 + 123);
    server.route("/dl/Tessaryn-0.8.0-setup.exe", updates_test::in_pieces(body, 65536, std::chrono::milliseconds(60)));
    feed::Release r = release_for(server.url("/dl/Tessaryn-0.8.0-setup.exe"), body);

    // The future's destructor waits for the thread, so an ASSERT that returns early still leaves r
    // and the fixture alive until the download has ended.
    auto running = std::async(std::launch::async, [&] { return run(r); });
    // While it runs only the job's part file is there.
    ASSERT_TRUE(wait_until([&] { return progress.load() > 0; }));
    auto parts = part_files(folder());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].filename(), updates::part_file_name("Tessaryn-0.8.0-setup.exe", 1));
    EXPECT_FALSE(fs::exists(folder() / "Tessaryn-0.8.0-setup.exe"));

    auto got = running.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, folder() / "Tessaryn-0.8.0-setup.exe");
    EXPECT_EQ(read_all(*got), body);
    // Comparing the whole listing also proves that the part file is gone.
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"Tessaryn-0.8.0-setup.exe"});
    EXPECT_EQ(progress.load(), body.size());
    EXPECT_GE(repaints.load(), 6);
}

TEST_F(Download, WrongLengthsAndDigestsAreDamaged) {
    const std::string body = payload(200000);
    struct Case {
        std::string served;
        bool upper_case_digest;
    };
    // In order: one byte too many, 300000 too many, one too few, the right length with other
    // bytes, and the right body against an upper-case digest.
    const Case cases[] = {
        {body + "x", false},
        {body + payload(300000, 7), false},
        {body.substr(0, body.size() - 1), false},
        {payload(body.size(), 9), false},
        {body, true},
    };
    for (const auto& c : cases) {
        server.route("/dl/Tessaryn-2.0.0-setup.exe", updates_test::ok(c.served));
        feed::Release r = release_for(server.url("/dl/Tessaryn-2.0.0-setup.exe"), body);
        if (c.upper_case_digest)
            for (auto& ch : r.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Set back so that the bound at the end of the loop speaks of this case alone.
        progress = 0;
        auto got = run(r);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "the download is damaged, try again") << c.served.size();
        // is_empty throws when the folder is missing, so this also shows that the download made
        // it.
        EXPECT_TRUE(fs::is_empty(folder()));
        // Never more than size + 1 bytes are read.
        EXPECT_LE(progress.load(), body.size() + 1);
    }
}

// The path has no route at first, so a download that went to the network instead of reusing the
// file would fail with a 404.
TEST_F(Download, ACheckedFileIsUsedAgainWithoutTheNetwork) {
    const std::string body = payload(70000);
    feed::Release r = release_for(server.url("/dl/Tessaryn-3.0.0-setup.exe"), body);
    write_all(folder() / "Tessaryn-3.0.0-setup.exe", body);
    // Stale by its name, yet it has to survive: the clean-up belongs to a real download, not to a
    // reuse.
    write_all(folder() / "Tessaryn-2.9.0-setup.exe", "older");
    auto got = run(r);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, folder() / "Tessaryn-3.0.0-setup.exe");
    EXPECT_EQ(server.hits("/dl/Tessaryn-3.0.0-setup.exe"), 0);
    EXPECT_EQ(progress.load(), 0u);
    // Nothing is removed by a reuse.
    EXPECT_EQ(names_in(folder()), (std::set<std::string>{"Tessaryn-2.9.0-setup.exe", "Tessaryn-3.0.0-setup.exe"}));

    // An upper-case digest never matches, so the file is fetched again (and fails).
    for (auto& ch : r.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The served bytes are right this time. Only the spelling of the digest differs, so the file
    // on disk is passed over and the fresh copy is refused as well.
    server.route("/dl/Tessaryn-3.0.0-setup.exe", updates_test::ok(body));
    auto again = run(r);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "the download is damaged, try again");
    EXPECT_EQ(server.hits("/dl/Tessaryn-3.0.0-setup.exe"), 1);
}

TEST_F(Download, TheReuseCheckLooksAtTheSizeBeforeReading) {
    // A sparse file of 4 GiB under the name: reading it before comparing the
    // size would take seconds; the size alone rules it out.
    fs::create_directories(folder());
    fs::path big = folder() / "Tessaryn-4.0.0-setup.exe";
    {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The left operand has to be an off_t: 4 * 2^30 = 4294967296 does not fit a 32-bit int.
        // Extending by ftruncate writes no data, so the file costs neither time nor disk space.
        ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
        ::close(fd);
    }
    const std::string body = payload(1000);
    server.route("/dl/Tessaryn-4.0.0-setup.exe", updates_test::ok(body));
    auto start_check = std::chrono::steady_clock::now();
    // 4 GiB is not 1000 bytes, so the answer is "no digest" without a read; the time limit below
    // would catch a version that hashed first.
    EXPECT_FALSE(updates::sha256_of_file_with_size(big, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start_check, std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    auto got = run(release_for(server.url("/dl/Tessaryn-4.0.0-setup.exe"), body));
    ASSERT_TRUE(got) << got.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    // The download also has to replace the large file that already held its name.
    EXPECT_EQ(read_all(*got), body);
}

// Clean-up goes by the stale rule: the old installer and its part file go, while the notes and the
// engine's part file, which lack the "Tessaryn-" prefix, stay.
TEST_F(Download, StaleInstallerFilesAreCleanedUp) {
    write_all(folder() / "Tessaryn-2.3.0-setup.exe", "old installer");
    write_all(folder() / "Tessaryn-2.3.0-setup.exe.part", "left over");
    write_all(folder() / "notes.txt", "keep me");
    write_all(folder() / "tessaryn-engine-v21-abi1.dll.part", "not ours to remove");
    const std::string body = payload(3000);
    server.route("/dl/Tessaryn-2.4.0-setup.exe", updates_test::ok(body));
    auto got = run(release_for(server.url("/dl/Tessaryn-2.4.0-setup.exe"), body));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(names_in(folder()),
              (std::set<std::string>{"notes.txt", "tessaryn-engine-v21-abi1.dll.part", "Tessaryn-2.4.0-setup.exe"}));
    // Also when the download then fails, the stale files are gone.
    write_all(folder() / "Tessaryn-2.3.0-setup.exe", "old installer");
    // This path is not routed and answers 404, so the clean-up cannot depend on a transfer that
    // succeeds.
    auto failed = run(release_for(server.url("/dl/Tessaryn-9.9.9-setup.exe"), body));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(folder() / "Tessaryn-2.3.0-setup.exe"));
    EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
}

TEST_F(Download, CancelRemovesThePartFile) {
    server.route("/dl/Tessaryn-5.0.0-setup.exe", updates_test::stalls(payload(100000), 0));
    auto s = settings();
    // Raised from one second so that the cancel flag, not the inactivity limit, ends the stalled
    // transfer. Should an ASSERT return early, the future's destructor may wait that long.
    s.http.inactivity_seconds = 30;
    auto running = std::async(std::launch::async, [&] {
        return run(release_for(server.url("/dl/Tessaryn-5.0.0-setup.exe"), payload(100000)), s);
    });
    // Waits for the file and not for progress, which stays at zero because the server sends no
    // body bytes.
    ASSERT_TRUE(wait_until([&] { return part_files(folder()).size() == 1; }));
    cancel = true;
    auto got = running.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cancelled");
    EXPECT_TRUE(fs::is_empty(folder()));
}

// Both jobs fetch the same file name into the same folder, and only the ids 1 and 2 keep their
// part files apart. If the names were equal, the cancelled job's clean-up would delete the file
// its replacement is still writing.
TEST_F(Download, ACancelledJobNeverTouchesThePartFileOfItsReplacement) {
    const std::string body = payload(4 * 65536);
    server.route("/a/Tessaryn-6.0.0-setup.exe", updates_test::stalls(body, 0));
    server.route("/b/Tessaryn-6.0.0-setup.exe", updates_test::in_pieces(body, 65536, std::chrono::milliseconds(150)));
    // Separate flags and counters: the fixture's single cancel flag would stop both jobs.
    std::atomic<bool> cancel_a{false}, cancel_b{false};
    std::atomic<uint64_t> progress_a{0}, progress_b{0};
    auto s_a = settings(1);
    s_a.http.inactivity_seconds = 30;
    auto a = std::async(std::launch::async, [&] {
        return updates::download_update_file(release_for(server.url("/a/Tessaryn-6.0.0-setup.exe"), body), folder(),
                                             progress_a, cancel_a, {}, s_a);
    });
    // The first job must be in the middle of its request before the second starts, or the two
    // would not overlap.
    ASSERT_TRUE(wait_until([&] { return server.hits("/a/Tessaryn-6.0.0-setup.exe") == 1; }));
    auto b = std::async(std::launch::async, [&] {
        return updates::download_update_file(release_for(server.url("/b/Tessaryn-6.0.0-setup.exe"), body), folder(),
                                             progress_b, cancel_b, {}, settings(2));
    });
    // Four pieces 150 ms apart keep the second job busy while the first is cancelled and clears
    // up.
    ASSERT_TRUE(wait_until([&] { return progress_b.load() > 0; }));
    fs::path part_b = folder() / updates::part_file_name("Tessaryn-6.0.0-setup.exe", 2);
    ASSERT_TRUE(fs::exists(part_b));
    cancel_a = true;
    auto got_a = a.get();
    ASSERT_FALSE(got_a);
    EXPECT_EQ(got_a.error(), "cancelled");
    EXPECT_TRUE(fs::exists(part_b));
    auto got_b = b.get();
    ASSERT_TRUE(got_b) << got_b.error();
    // A whole body shows that the second job's part file was not disturbed on the way.
    EXPECT_EQ(read_all(*got_b), body);
    EXPECT_TRUE(part_files(folder()).empty());
}

TEST_F(Download, ReadFailuresStopTheDownload) {
    const std::string body = payload(50000);
    struct Case {
        const char* path;
        updates_test::Route route;
        std::string error;
        std::chrono::seconds deadline;
    };
    // Each row ends in its own way. The drip sends a byte every 20 ms, about 50 a second, which
    // satisfies the inactivity limit but would need some 1000 seconds for 50000 bytes, so the
    // one-second deadline ends it. The redirect is not followed: its five-byte body "moved" is
    // taken for the file and fails the length check.
    const Case cases[] = {
        {"/stall/Tessaryn-7.0.0-setup.exe", updates_test::stalls(body, 0),
         "the download stopped: Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds",
         std::chrono::seconds(30)},
        {"/drip/Tessaryn-7.0.0-setup.exe", updates_test::in_pieces(body, 1, std::chrono::milliseconds(20)),
         "the download stopped: it took longer than 1 seconds", std::chrono::seconds(1)},
        {"/redirect/Tessaryn-7.0.0-setup.exe",
         updates_test::redirect(server.url("/ok/Tessaryn-7.0.0-setup.exe"), "moved"),
         "the download is damaged, try again", std::chrono::seconds(30)},
        {"/missing/Tessaryn-7.0.0-setup.exe", updates_test::Route{}, "The requested URL returned error: 404",
         std::chrono::seconds(30)},
    };
    server.route("/ok/Tessaryn-7.0.0-setup.exe", updates_test::ok(body));
    for (const auto& c : cases) {
        // The last path is left without a route on purpose, so that the server answers it with
        // 404.
        if (std::string(c.path) != "/missing/Tessaryn-7.0.0-setup.exe") server.route(c.path, c.route);
        auto s = settings();
        s.deadline = c.deadline;
        auto got = run(release_for(server.url(c.path), body), s);
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error(), c.error) << c.path;
        EXPECT_TRUE(fs::is_empty(folder())) << c.path;
    }
    // The redirect's target was served and ready, so zero hits proves that it was not followed.
    EXPECT_EQ(server.hits("/ok/Tessaryn-7.0.0-setup.exe"), 0);
}

TEST_F(Download, AFolderThatCannotBeMadeGivesTheSystemsText) {
    // A plain file holds the folder's name, so the folder cannot be created. The system words that
    // error, so the test asks only that there is a text and that it is not the one for a bad
    // entry.
    write_all(temp.path / "updates", "a file in the way");
    auto got = run(release_for(server.url("/dl/Tessaryn-1.0.0-setup.exe"), "abc"));
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().empty());
    EXPECT_NE(got.error(), "the update is described wrongly");
}

// --- starting the installer ---

struct Recorded {
    std::vector<std::pair<fs::path, std::vector<std::string>>> starts;
    // Success unless a test sets a failure.
    Result<void> answer{};
    // The returned function keeps a pointer to this object, which therefore has to outlive it. A
    // call is recorded before the answer is given, so refused starts are listed too.
    platform::SpawnFunction fake() {
        return [this](const fs::path& p, const std::vector<std::string>& args) -> Result<void> {
            starts.emplace_back(p, args);
            return answer;
        };
    }
};

TEST(StartInstaller, StartsTheCheckedFileOnlyWhenItStillMatches) {
    TempFolder t;
    const std::string body = payload(4000);
    fs::path file = t.path / "Tessaryn-1.0.0-setup.exe";
    write_all(file, body);
    feed::Release r = release_for("https://h/Tessaryn-1.0.0-setup.exe", body);

    Recorded rec;
    EXPECT_TRUE(updates::start_installer(file, r, rec.fake()));
    ASSERT_EQ(rec.starts.size(), 1u);
    EXPECT_EQ(rec.starts[0].first, file);
    EXPECT_TRUE(rec.starts[0].second.empty());

    // The spawn function's own text, "refused", is replaced by one fixed message.
    rec.answer = fail("refused");
    EXPECT_EQ(updates::start_installer(file, r, rec.fake()).error(), "the installer did not start");

    // Changed on the disk after the download: never started.
    write_all(file, payload(4000, 5));
    // The two calls above both left a record; clearing them lets an empty list prove that the
    // changed file never reached the spawn function. The new content has the same 4000 bytes in
    // length, so the digest alone gives it away.
    rec.starts.clear();
    EXPECT_EQ(updates::start_installer(file, r, rec.fake()).error(), "the download is damaged, try again");
    EXPECT_TRUE(rec.starts.empty());
}

TEST(StartInstaller, AFileTheSystemCannotRunDidNotStart) {
    TempFolder t;
    const std::string body = "this is text, not a program\n";
    fs::path file = t.path / "Tessaryn-1.0.0-setup.exe";
    write_all(file, body);
    // The digest matches and the execute permission is set, so what is left for the system to
    // refuse is the content. No spawn function is passed, so the default one is used.
    fs::permissions(file, fs::perms::owner_all);
    auto got = updates::start_installer(file, release_for("https://h/Tessaryn-1.0.0-setup.exe", body));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the installer did not start");
}

}  // namespace
