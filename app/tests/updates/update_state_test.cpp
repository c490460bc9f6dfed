/*
 * Tests how the update state takes in signed feeds: from the cache file at start, from a channel
 * filled by hand, and over HTTP from a loop-back server. A fetch result waits in feed_fetch until
 * poll() takes it, and only then can held_feed change. An accepted feed is also written to the
 * cache, unless the environment override is in force, and starts a background check of its engine
 * libraries. The environment therefore has to be set before a state is created, and the tests call
 * settle() to let workers end before the guards and folders go.
 */
#include "updates/update_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "loopback_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using updates::FeedFetch;
using updates::UpdateOptions;
using updates::UpdateState;
using updates_test::EnvGuard;
using updates_test::feed_with_serial;
using updates_test::LoopbackServer;
using updates_test::read_all;
using updates_test::signed_feed;
using updates_test::TempFolder;
using updates_test::wait_until;
using updates_test::write_all;

UpdateOptions test_options() {
    UpdateOptions o;
    // This is the public half of the key pair that deliver() and the direct fetches also check
    // against, so a document signed with test_key_pair(99) must fail under it.
    o.feed_key = updates_test::feed_keys().public_hex();
    o.connect_timeout = std::chrono::seconds(2);
    o.feed_inactivity_seconds = 1;
    o.download_inactivity_seconds = 1;
    return o;
}

// Lets the workers a state started finish, so that no thread reads the
// environment while the next test changes it.
void settle(UpdateState& s) {
    // poll() runs as the wait's step because it is what clears feed_fetch and the finished engine
    // check; waiting without it would not see either change. A failed ASSERT returns from this
    // helper, not from the test that called it.
    ASSERT_TRUE(wait_until([&] { return !s.feed_fetch && !s.engines_loading(); }, [&] { s.poll(); }));
}

// Members are built in the order written and destroyed in reverse. The folders must come before
// the guards, whose initialisers read the folder paths, and the guards are gone again before the
// folders are.
class FeedState : public ::testing::Test {
protected:
    TempFolder roaming, local;
    EnvGuard appdata{"APPDATA", roaming.path.string()};
    EnvGuard localappdata{"LOCALAPPDATA", local.path.string()};
    // Tests start with no override, whatever the surrounding shell has set; those that need one
    // put their own guard in a narrower scope.
    EnvGuard override_url{"TESSARYN_FEED", std::nullopt};
    fs::path cache() const { return roaming.path / "Tessaryn" / "feed.json"; }

    // Hands `state` a finished fetch as the feed thread would.
    static void deliver(UpdateState& state, const std::string& body) {
        // The message carries both the parsed feed and the raw body, as a real fetch does, since
        // the cache tests compare the file with the exact bytes delivered.
        auto parsed = feed::read_feed(body, updates_test::feed_keys().public_hex());
        ASSERT_TRUE(parsed) << parsed.error();
        // The sender is destroyed when this function returns, but a message already sent stays
        // readable, so the caller's next poll() still finds it.
        auto [sender, receiver] = updates::make_channel<Result<FeedFetch>>();
        sender.send(FeedFetch{body, *parsed});
        state.feed_fetch.emplace(std::move(receiver));
    }
};

TEST_F(FeedState, TheCacheIsReadAtStart) {
    write_all(cache(), feed_with_serial(5));
    auto s = UpdateState::create(test_options());
    ASSERT_TRUE(s.held_feed);
    EXPECT_EQ(s.held_feed->serial, 5u);
    // Creating a state reads the cache but starts no fetch; that takes a call to
    // start_feed_fetch().
    EXPECT_FALSE(s.feed_fetch);
    EXPECT_FALSE(s.app_download || s.engine_download || s.installer_path || s.app_download_error ||
                 s.engine_download_error || s.engine_installed || s.update_later || s.engine_later);
    settle(s);
}

TEST_F(FeedState, ABadCacheIsDroppedNeverFatal) {
    auto other_key = feed_test::test_key_pair(99);
    // Each entry breaks a different step: no content, no JSON, no signature envelope, another key,
    // a well-signed serial of the wrong type, a truncated document, bytes that are not UTF-8, and
    // a file over the size limit. The last differs from a fetch, where trailing white space past
    // the limit is cut off and the feed accepted.
    const std::string cases[] = {
        "",
        "not json at all",
        "{\"serial\": 3}",
        feed_test::signed_document(other_key, "{\"serial\": 3}"),
        signed_feed("{\"serial\": \"three\"}"),
        signed_feed("{\"serial\": 3}").substr(0, 60),
        std::string("\xff\xfe") + signed_feed("{}"),
        signed_feed("{\"serial\": 3}") + std::string(updates::FEED_BODY_LIMIT, ' '),
    };
    for (const auto& c : cases) {
        write_all(cache(), c);
        auto s = UpdateState::create(test_options());
        EXPECT_FALSE(s.held_feed) << c.substr(0, 80);
        settle(s);
    }
    // The last case left a regular file at this path, and create_directories cannot make a folder
    // over it.
    fs::remove(cache());
    fs::create_directories(cache());  // a folder where the file should be
    auto s = UpdateState::create(test_options());
    EXPECT_FALSE(s.held_feed);
}

TEST_F(FeedState, TheCacheIsReadWhenTheOverrideIsRefused) {
    write_all(cache(), feed_with_serial(5));
    for (const char* value : {"http://localhost:8080/feed.json", "https://127.0.0.1:8080/feed.json",
                              "http://127.0.0.1:80@remote.example/feed"}) {
        EnvGuard o("TESSARYN_FEED", std::string(value));
        EXPECT_EQ(updates::feed_address("https://built.in/v1/feed.json"), "https://built.in/v1/feed.json") << value;
        auto s = UpdateState::create(test_options());
        EXPECT_TRUE(s.held_feed) << value;
        settle(s);
    }
}

TEST_F(FeedState, TheOverrideIsUsedWholeAndTheCacheIsLeftAlone) {
    write_all(cache(), feed_with_serial(5));
    // The second value is just the accepted prefix, returned unchanged. It need not be reachable,
    // because no fetch is started and the feed arrives through deliver().
    for (const char* value : {"http://127.0.0.1:8080/test/feed.json", "http://127.0.0.1:"}) {
        EnvGuard o("TESSARYN_FEED", std::string(value));
        EXPECT_EQ(updates::feed_address("https://built.in/v1/feed.json"), value);
        auto s = UpdateState::create(test_options());
        EXPECT_FALSE(s.held_feed) << value;
        deliver(s, feed_with_serial(9));
        s.poll();
        ASSERT_TRUE(s.held_feed);
        EXPECT_EQ(s.held_feed->serial, 9u);
        // Serial 9 is held in memory while the file keeps serial 5, so a test feed cannot replace
        // the real cached one.
        EXPECT_EQ(read_all(cache()), feed_with_serial(5));
        settle(s);
    }
}

TEST_F(FeedState, AnEqualSerialIsDroppedAGreaterOneAcceptedAndWritten) {
    const std::string seven = feed_with_serial(7);
    write_all(cache(), seven);
    auto s = UpdateState::create(test_options());
    ASSERT_TRUE(s.held_feed);

    // The same serial with other news: dropped, cache untouched.
    deliver(s, signed_feed("{\"serial\": 7, \"news\": [{\"title\": \"other\"}]}"));
    s.poll();
    EXPECT_FALSE(s.feed_fetch);
    EXPECT_TRUE(s.held_feed->news.empty());
    EXPECT_EQ(read_all(cache()), seven);

    // A lower serial is refused like an equal one. With 7 held, 6 and 7 are dropped and 8 is the
    // first to pass.
    deliver(s, feed_with_serial(6));
    s.poll();
    EXPECT_EQ(s.held_feed->serial, 7u);
    EXPECT_EQ(read_all(cache()), seven);

    const std::string eight = signed_feed("{\"serial\": 8, \"news\": [{\"title\": \"eight\"}]}");
    deliver(s, eight);
    s.poll();
    EXPECT_EQ(s.held_feed->serial, 8u);
    ASSERT_EQ(s.held_feed->news.size(), 1u);
    EXPECT_EQ(read_all(cache()), eight);
    settle(s);

    // After a restart the same document is read and checked again.
    auto again = UpdateState::create(test_options());
    ASSERT_TRUE(again.held_feed);
    // The second state has only the file to go on, so equality shows that what was written still
    // verifies and parses to the same feed.
    EXPECT_EQ(*again.held_feed, *s.held_feed);
    settle(again);
}

// The frame draws again after a poll that took something; the check of an
// accepted feed's engine libraries asks for that frame itself when it ends.
TEST_F(FeedState, PollSaysWhenItTookAResultAndTheEngineCheckAsksForAFrame) {
    // Atomic because the callback runs on the worker's thread, and declared before the state so
    // that it outlives it.
    std::atomic<int> repaints{0};
    auto s = UpdateState::create(test_options(), [&] { ++repaints; });
    EXPECT_FALSE(s.poll());
    deliver(s, feed_with_serial(3));
    EXPECT_TRUE(s.poll());
    ASSERT_TRUE(s.held_feed);
    ASSERT_TRUE(s.engines_loading());
    // This wait does not poll, so the repaint must come from the engine check itself. The result
    // stays queued for the next poll(), which returns true once and then false.
    ASSERT_TRUE(wait_until([&] { return repaints.load() > 0; }));
    EXPECT_TRUE(s.poll());
    EXPECT_FALSE(s.engines_loading());
    EXPECT_FALSE(s.poll());
}

TEST_F(FeedState, WithNothingHeldSerialZeroIsAccepted) {
    auto s = UpdateState::create(test_options());
    EXPECT_FALSE(s.held_feed);
    // Zero would fail a plain "greater than the held serial" test if an empty state counted as
    // serial 0; with no feed held, any serial is a first one.
    deliver(s, feed_with_serial(0));
    s.poll();
    ASSERT_TRUE(s.held_feed);
    EXPECT_EQ(s.held_feed->serial, 0u);
    EXPECT_EQ(read_all(cache()), feed_with_serial(0));
    settle(s);
}

TEST_F(FeedState, AFailedOrVanishedFetchChangesNothing) {
    write_all(cache(), feed_with_serial(4));
    auto s = UpdateState::create(test_options());
    {
        // The inner block keeps the sender alive, so the first poll() sees an open, empty channel
        // and must go on waiting. Only the error sent afterwards ends the fetch.
        auto [sender, receiver] = updates::make_channel<Result<FeedFetch>>();
        s.feed_fetch.emplace(std::move(receiver));
        s.poll();
        EXPECT_TRUE(s.feed_fetch);  // still waiting
        sender.send(fail("The requested URL returned error: 500"));
    }
    s.poll();
    EXPECT_FALSE(s.feed_fetch);
    EXPECT_EQ(s.held_feed->serial, 4u);
    {
        auto [sender, receiver] = updates::make_channel<Result<FeedFetch>>();
        s.feed_fetch.emplace(std::move(receiver));
    }  // the sender ends without a message
    // A channel closed without a message must also clear feed_fetch, or the state would wait for a
    // worker that no longer exists.
    s.poll();
    EXPECT_FALSE(s.feed_fetch);
    EXPECT_EQ(s.held_feed->serial, 4u);
    EXPECT_EQ(read_all(cache()), feed_with_serial(4));
    settle(s);
}

TEST_F(FeedState, ACacheThatCannotBeWrittenStillLeavesTheFeedHeld) {
    // A plain file takes the folder's name, so feed.json cannot be created beneath it and the
    // write must fail.
    write_all(roaming.path / "Tessaryn", "a file where the folder should be");
    auto s = UpdateState::create(test_options());
    deliver(s, feed_with_serial(3));
    s.poll();
    ASSERT_TRUE(s.held_feed);
    EXPECT_EQ(s.held_feed->serial, 3u);
    settle(s);
}

// --- fetching from the loop-back server ---

class FeedFetchTest : public FeedState {
protected:
    void SetUp() override { updates::http_init(); }
    // Options for calling fetch_feed directly. The loop-back server speaks plain http, which has
    // to be allowed here; tests that go through the state rely on the override for that.
    updates::HttpOptions http() {
        updates::HttpOptions o;
        o.plain_http = true;
        o.inactivity_seconds = 1;
        return o;
    }
    std::string key() { return updates_test::feed_keys().public_hex(); }
    LoopbackServer server;
};

TEST_F(FeedFetchTest, ASignedFeedIsFetchedWithItsBodyAsReceived) {
    const std::string doc = signed_feed("{\"serial\": 12, \"free\": {\"version\": \"9.0.0\"}}");
    // Seven-byte pieces make the body arrive in many reads, so the comparison with doc also checks
    // that they are joined in order.
    server.route("/v1/feed.json", updates_test::in_pieces(doc, 7, {}));
    auto r = updates::fetch_feed(server.url("/v1/feed.json"), key(), http());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, doc);
    EXPECT_EQ(r->feed.serial, 12u);
    ASSERT_TRUE(r->feed.free);
    EXPECT_EQ(r->feed.free->version, "9.0.0");
}

TEST_F(FeedFetchTest, TheFeedMustCarryTheKeysSignature) {
    server.route("/f", updates_test::ok(feed_test::signed_document(feed_test::test_key_pair(99), "{}")));
    auto r = updates::fetch_feed(server.url("/f"), key(), http());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the feed is not from Tessaryn (wrong signature)");
}

TEST_F(FeedFetchTest, TheBodyIsCutAtOneMebibyte) {
    // A document followed by white space beyond the limit: the cut falls in the
    // white space, so exactly 1048576 bytes are read and still verify.
    std::string padded = feed_with_serial(2) + std::string(2 * updates::FEED_BODY_LIMIT, ' ');
    server.route("/padded", updates_test::ok(padded));
    auto r = updates::fetch_feed(server.url("/padded"), key(), http());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body.size(), updates::FEED_BODY_LIMIT);
    EXPECT_EQ(r->body, padded.substr(0, updates::FEED_BODY_LIMIT));

    // A document longer than the limit is cut inside itself and fails.
    std::string news =
        "{\"serial\": 2, \"news\": [{\"title\": \"" + std::string(updates::FEED_BODY_LIMIT, 'n') + "\"}]}";
    // Cut off inside the JSON, the body no longer parses, so the error is "not a feed" rather than
    // a wrong signature.
    server.route("/long", updates_test::ok(signed_feed(news)));
    auto cut = updates::fetch_feed(server.url("/long"), key(), http());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the feed is not from Tessaryn (not a feed)");

    // Exactly the limit is read whole.
    std::string exact = feed_with_serial(2);
    // Pads to exactly 1048576 bytes. The document must be shorter than the limit, since the
    // unsigned subtraction would otherwise wrap.
    exact += std::string(updates::FEED_BODY_LIMIT - exact.size(), '\n');
    server.route("/exact", updates_test::ok(exact));
    auto whole = updates::fetch_feed(server.url("/exact"), key(), http());
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->body, exact);
}

TEST_F(FeedFetchTest, ARedirectIsNotFollowed) {
    // The redirect is not a transport error: its own HTML body is read as the feed and rejected,
    // and the target gets no request.
    server.route("/v1/feed.json", updates_test::redirect(server.url("/real"), "<html>moved</html>"));
    server.route("/real", updates_test::ok(feed_with_serial(3)));
    auto r = updates::fetch_feed(server.url("/v1/feed.json"), key(), http());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the feed is not from Tessaryn (not a feed)");
    EXPECT_EQ(server.hits("/real"), 0);
}

TEST_F(FeedFetchTest, TransportFailuresAndNotUtf8AreErrors) {
    auto missing = updates::fetch_feed(server.url("/nothing"), key(), http());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The requested URL returned error: 404");

    // A lone 0xE9 followed by a quote is a Latin-1 letter but invalid UTF-8. The error shows that
    // the encoding is checked before the envelope and signature.
    server.route("/latin1", updates_test::ok("{\"feed\": \"\xe9\", \"sig\": \"\"}"));
    auto latin = updates::fetch_feed(server.url("/latin1"), key(), http());
    ASSERT_FALSE(latin);
    EXPECT_EQ(latin.error(), "the feed is not UTF-8 text");

    server.route("/stall", updates_test::stalls(feed_with_serial(1), 0));
    auto stalled = updates::fetch_feed(server.url("/stall"), key(), http());
    ASSERT_FALSE(stalled);
    // Only part of the transport library's message is matched, as the rest holds the speed and
    // time figures.
    EXPECT_NE(stalled.error().find("Operation too slow"), std::string::npos) << stalled.error();
}

TEST_F(FeedFetchTest, TheStateFetchesChecksAndHoldsTheTestFeed) {
    const std::string doc = signed_feed("{\"serial\": 21}");
    server.route("/test/feed.json", updates_test::ok(doc));
    EnvGuard o("TESSARYN_FEED", server.url("/test/feed.json"));
    auto s = UpdateState::create(test_options());
    std::atomic<int> repaints{0};
    s.start_feed_fetch([&] { ++repaints; });
    s.start_feed_fetch([&] { ++repaints; });  // one fetch per run: the second call does nothing
    ASSERT_TRUE(s.feed_fetch);
    ASSERT_TRUE(wait_until([&] { return !s.feed_fetch; }, [&] { s.poll(); }));
    ASSERT_TRUE(s.held_feed);
    EXPECT_EQ(s.held_feed->serial, 21u);
    EXPECT_EQ(server.hits("/test/feed.json"), 1);
    EXPECT_GE(repaints.load(), 1);
    EXPECT_FALSE(fs::exists(cache()));  // never written while the override is in force
    settle(s);
}

TEST_F(FeedFetchTest, AFetchThatDripsIsGivenUpAtItsDeadline) {
    // Two bytes every 200 ms keeps the inactivity check content, so without an
    // overall deadline this document would take over 15 seconds to arrive.
    const std::string doc = signed_feed("{\"serial\": 40}");
    // Guards the timing: over 150 bytes at two per 200 ms is more than 75 pieces, or 15 seconds,
    // far beyond the 600 ms deadline set below.
    ASSERT_GT(doc.size(), 150u);
    server.route("/drip", updates_test::in_pieces(doc, 2, std::chrono::milliseconds(200)));
    EnvGuard o("TESSARYN_FEED", server.url("/drip"));
    UpdateOptions options = test_options();
    options.feed_deadline = std::chrono::milliseconds(600);
    auto s = UpdateState::create(options);
    s.start_feed_fetch({});
    ASSERT_TRUE(s.feed_fetch);
    std::optional<Result<FeedFetch>> message;
    // Reads the channel directly instead of through poll(), which would consume the message before
    // its error text could be compared. That is why feed_fetch is reset by hand afterwards.
    ASSERT_TRUE(wait_until([&] { return s.feed_fetch->try_receive(message) != updates::Look::Waiting; }));
    ASSERT_TRUE(message);
    ASSERT_FALSE(*message);
    EXPECT_EQ(message->error(), "past the deadline");
    s.feed_fetch.reset();
    EXPECT_FALSE(s.held_feed);
    settle(s);
}

TEST(FeedDeadline, TheProgramGivesAFetchThirtySeconds) {
    // Pins the default, which test_options() leaves unchanged and the drip test shortens.
    EXPECT_EQ(UpdateOptions{}.feed_deadline, std::chrono::seconds(30));
}

TEST_F(FeedFetchTest, AFeedSignedWithAnotherKeyIsNotHeld) {
    server.route("/feed",
                 updates_test::ok(feed_test::signed_document(feed_test::test_key_pair(7), "{\"serial\": 30}")));
    EnvGuard o("TESSARYN_FEED", server.url("/feed"));
    auto s = UpdateState::create(test_options());
    s.start_feed_fetch({});
    ASSERT_TRUE(wait_until([&] { return !s.feed_fetch; }, [&] { s.poll(); }));
    EXPECT_FALSE(s.held_feed);
    settle(s);
}

TEST_F(FeedFetchTest, WithoutTheOverrideTheFeedIsOnlyFetchedOverHttps) {
    server.route("/v1/feed.json", updates_test::ok(feed_with_serial(1)));
    UpdateOptions o = test_options();
    // A loop-back address alone does not permit plain http; it has to come from the override. Zero
    // hits shows that the fetch ended before any request reached the server.
    o.feed_address = server.url("/v1/feed.json");  // plain http, but not the override
    auto s = UpdateState::create(o);
    s.start_feed_fetch({});
    ASSERT_TRUE(wait_until([&] { return !s.feed_fetch; }, [&] { s.poll(); }));
    EXPECT_FALSE(s.held_feed);
    EXPECT_EQ(server.hits("/v1/feed.json"), 0);
}

TEST(FeedAddress, TheBuiltInAddressIsHttpsWithTheFeedPath) {
    std::string a = updates::built_in_feed_address();
    // Checks just the scheme and the path, leaving the host free to change.
    EXPECT_TRUE(a.starts_with("https://")) << a;
    EXPECT_TRUE(a.ends_with("/v1/feed.json")) << a;
}

}  // namespace
