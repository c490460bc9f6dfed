/*
 * Exercises the HTTP client against servers on this machine: an in-process one for plain HTTP, and
 * an openssl child process for TLS. A transfer feeds its body to a reader in chunks and ends in a
 * response or in a failure with a kind and a text; get() collects both, so a test can also see
 * what arrived before a failure. The tests of time limits and cancelling set the options so that
 * just one of them can end the transfer. The TLS test makes its own certificate authority and
 * needs the openssl program on the PATH.
 */
#include "updates/http.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "test_support.h"

// POSIX leaves this declaration to the program. The child processes below inherit the test's
// environment through it.
extern char** environ;

namespace {

using updates::HttpFailure;
using updates::HttpOptions;
using updates_test::LoopbackServer;

class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() { updates::http_init(); }
    HttpOptions plain() {
        HttpOptions o;
        o.plain_http = true;
        o.inactivity_seconds = 1;
        return o;
    }
    LoopbackServer server;
};

// The body is kept beside the result because a failed result carries only the error, and tests
// check what was read before it.
struct Got {
    std::string body;
    std::expected<updates::HttpResponse, HttpFailure> result;
};

Got get(const std::string& url, const HttpOptions& o) {
    // Starts as a failure, since a default-made std::expected would hold a value and look like
    // success.
    Got g{"", std::unexpected(HttpFailure{})};
    g.result = updates::http_get(url, o, [&](std::string_view chunk) {
        g.body.append(chunk);
        return true;
    });
    return g;
}

TEST_F(Http, ReadsABody) {
    server.route("/a", updates_test::ok("hello"));
    auto g = get(server.url("/a"), plain());
    ASSERT_TRUE(g.result) << g.result.error().text;
    EXPECT_EQ(g.result->status, 200);
    EXPECT_FALSE(g.result->stopped_by_reader);
    EXPECT_EQ(g.body, "hello");
}

// An error status ends the transfer before its body is handed on, so the reader gets nothing.
TEST_F(Http, AStatusOf400OrMoreIsAnErrorWithCurlsText) {
    auto g = get(server.url("/missing"), plain());
    ASSERT_FALSE(g.result);
    EXPECT_EQ(g.result.error().kind, HttpFailure::Kind::Request);
    EXPECT_EQ(g.result.error().text, "The requested URL returned error: 404");
    EXPECT_EQ(g.body, "");
}

// 302 is below 400 and thus a success; a caller that needs the real document has to notice by the
// status or by checking the content.
TEST_F(Http, ARedirectIsNotFollowedAndItsBodyIsTheDocument) {
    server.route("/old", updates_test::redirect(server.url("/new"), "moved elsewhere"));
    server.route("/new", updates_test::ok("the real document"));
    auto g = get(server.url("/old"), plain());
    ASSERT_TRUE(g.result) << g.result.error().text;
    EXPECT_EQ(g.result->status, 302);
    EXPECT_EQ(g.body, "moved elsewhere");
    EXPECT_EQ(server.hits("/new"), 0);
}

TEST_F(Http, TheReaderCanStopTheBody) {
    server.route("/big", updates_test::in_pieces(std::string(300000, 'x'), 1000, {}));
    std::string body;
    auto r = updates::http_get(server.url("/big"), plain(), [&](std::string_view chunk) {
        body.append(chunk);
        // Returning false ends the transfer, which counts as success with stopped_by_reader set.
        // With chunks of exactly 1000 bytes the fifth call would stop it, but curl may deliver
        // other sizes, so only an upper bound is checked.
        return body.size() < 5000;
    });
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(r->stopped_by_reader);
    EXPECT_LT(body.size(), 300000u);
}

TEST_F(Http, AStalledBodyEndsAfterTheInactivityTimeOut) {
    // The answer's head arrives, then nothing. (curl averages the speed over
    // its last five seconds, so bytes sent before a stall would stretch the
    // wait by that much.)
    server.route("/stall", updates_test::stalls(std::string(1000, 'x'), 0));
    auto start = std::chrono::steady_clock::now();
    auto g = get(server.url("/stall"), plain());
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(g.result);
    // Body and not Request, because the head of the answer had already arrived.
    EXPECT_EQ(g.result.error().kind, HttpFailure::Kind::Body);
    EXPECT_NE(g.result.error().text.find("Operation too slow"), std::string::npos) << g.result.error().text;
    EXPECT_EQ(g.body.size(), 0u);
    // A little under the one-second limit, to allow for coarse timing.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5)) << g.result.error().text;
}

TEST_F(Http, TheCancelFlagEndsAWaitingTransfer) {
    server.route("/stall", updates_test::stalls(std::string(1000, 'x'), 10));
    std::atomic<bool> cancel{false};
    HttpOptions o = plain();
    // Long enough that the flag must be what ends the transfer within the five seconds allowed
    // below.
    o.inactivity_seconds = 30;
    o.cancel = &cancel;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    auto start = std::chrono::steady_clock::now();
    auto g = get(server.url("/stall"), o);
    // Joined before the first ASSERT: one that returned early would destroy a joinable thread, and
    // that terminates the program.
    setter.join();
    ASSERT_FALSE(g.result);
    EXPECT_EQ(g.result.error().kind, HttpFailure::Kind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Http, TheDeadlineEndsADrippingTransfer) {
    // One byte every 50 ms keeps the inactivity time-out happy for ever.
    server.route("/drip", updates_test::in_pieces(std::string(1000, 'x'), 1, std::chrono::milliseconds(50)));
    HttpOptions o = plain();
    // A point in time, not a duration, so it counts from here. The full body would take 1000 * 50
    // ms = 50 s; about six bytes fit into 300 ms.
    o.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    auto g = get(server.url("/drip"), o);
    ASSERT_FALSE(g.result);
    EXPECT_EQ(g.result.error().kind, HttpFailure::Kind::Deadline);
    EXPECT_LT(g.body.size(), 1000u);
}

TEST_F(Http, PlainHttpIsRefusedUnlessAllowed) {
    server.route("/a", updates_test::ok("hello"));
    HttpOptions o = plain();
    o.plain_http = false;
    auto g = get(server.url("/a"), o);
    ASSERT_FALSE(g.result);
    EXPECT_EQ(g.result.error().kind, HttpFailure::Kind::Request);
    // The refusal has to come before a request is sent, not after the answer.
    EXPECT_EQ(server.hits("/a"), 0);
}

TEST_F(Http, NothingListeningIsARequestError) {
    uint16_t port;
    {
        // The inner scope destroys the server, so its port was valid a moment ago and now has no
        // listener.
        LoopbackServer gone;
        port = gone.port();
    }
    auto g = get("http://127.0.0.1:" + std::to_string(port) + "/a", plain());
    ASSERT_FALSE(g.result);
    EXPECT_EQ(g.result.error().kind, HttpFailure::Kind::Request);
    EXPECT_FALSE(g.result.error().text.empty());
}

TEST(LoopbackHttp, OnlyHttpOn127001ByItsParsedHost) {
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://127.0.0.1/feed.json", true},
        {"http://127.0.0.1:", true},
        {"HTTP://127.0.0.1:9/x", true},
        {"https://127.0.0.1:8080/feed.json", false},
        {"http://localhost:8080/feed.json", false},
        {"http://127.0.0.1:80@remote.example/feed", false},
        {"http://user@127.0.0.1:80/feed", false},
        {"http://127.0.0.1.remote.example/feed", false},
        {"http://127.0.0.2:8080/feed", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updates::is_loopback_http(c.url), c.loopback) << c.url;
}

// --- HTTPS on loop-back with a throw-away certificate authority ---

int run(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::vector<char*> argv;
    // argv needs writable strings, so the arguments are copied; the copies have to live until the
    // spawn call returns.
    std::vector<std::string> owned = args;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Changes the folder in the child alone, so relative names such as "ca.key" resolve there
    // while the test's own working folder stays put.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error number directly. -1 stands for "not started" and, below, for
    // "ended by a signal"; exit codes run from 0 to 255 and cannot be mistaken for it.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `openssl s_server -WWW` serving the files of `dir` over TLS with the given
// certificate; the port is read from its "ACCEPT" line.
struct TlsServer {
    pid_t pid = -1;
    int out = -1;
    uint16_t port = 0;
    // Does not throw when something fails on the way: port stays 0, and the test has to check that
    // before it builds a URL.
    TlsServer(const std::filesystem::path& dir) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        // Both pipe ends are close-on-exec; the copy made by dup2 is not, so the child keeps the
        // write end as its standard output only.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // Port 0 lets the system choose a free one, which is why it has to be read back from the
        // output.
        std::vector<std::string> owned = {"openssl",    "s_server", "-accept",    "127.0.0.1:0", "-cert",
                                          "server.pem", "-key",     "server.key", "-WWW"};
        std::vector<char*> argv;
        for (auto& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid, "openssl", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // With the parent's write end closed, the child holds the last one, so its early exit
        // shows up as end of file in the loop below.
        out = fds[0];
        if (rc != 0) {
            // The value is unspecified after a failed spawn, and the destructor would signal
            // whatever it names.
            pid = -1;
            return;
        }
        std::string seen;
        char c;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            // The 50 ms limit brings the loop back to its ten-second check even when the child
            // prints nothing.
            if (::poll(&p, 1, 50) <= 0) continue;
            if (::read(out, &c, 1) != 1) break;
            seen.push_back(c);
            if (c == '\n' && seen.find("ACCEPT") != std::string::npos) {
                port = static_cast<uint16_t>(std::stoi(seen.substr(seen.rfind(':') + 1)));
                break;
            }
        }
    }
    // Waiting after the signal reaps the child, so it has stopped using the folder before that is
    // removed.
    ~TlsServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status;
            ::waitpid(pid, &status, 0);
        }
        if (out >= 0) ::close(out);
    }
};

TEST(Https, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
    updates::http_init();
    updates_test::TempFolder dir;
    const auto& d = dir.path;
    // The URL names an address, so the certificate has to list it as an IP entry; the file is
    // applied at signing.
    updates_test::write_all(d / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    // Three steps that build on each other: a self-signed authority, a key and request for the
    // server, and the request signed by that authority. "-nodes" leaves the keys unencrypted, so
    // no step stops to ask for a passphrase.
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Tessaryn test authority", "-days", "1"},
                  d),
              0);
    ASSERT_EQ(run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                   "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                  d),
              0);
    ASSERT_EQ(run({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                   "-CAcreateserial", "-out", "server.pem", "-days", "1", "-extfile", "san.ext"},
                  d),
              0);
    updates_test::write_all(d / "feed.json", "over TLS");

    TlsServer tls(d);
    ASSERT_GT(tls.port, 0);
    std::string url = "https://127.0.0.1:" + std::to_string(tls.port) + "/feed.json";

    // No ca_file yet, so the throw-away authority is unknown to the client and the handshake has
    // to fail before a body is read.
    HttpOptions o;
    o.inactivity_seconds = 5;
    auto refused = get(url, o);
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().kind, HttpFailure::Kind::Request);
    EXPECT_EQ(refused.body, "");

    // The only change between the two requests, so trust in the authority is what decides.
    o.ca_file = (d / "ca.pem").string();
    auto accepted = get(url, o);
    ASSERT_TRUE(accepted.result) << accepted.result.error().text;
    EXPECT_EQ(accepted.body, "over TLS");
}

}  // namespace
