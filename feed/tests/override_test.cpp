#include "override.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "digest.h"

namespace {

TEST(FeedOverride, AcceptsOnlyPlainHttpOnTheLoopBackAddress) {
    struct Case {
        const char* value;
        bool accepted;
    } cases[] = {
        {"http://127.0.0.1:8080/v1/feed.json", true},
        {"http://127.0.0.1:1/", true},
        {"http://127.0.0.1:", true},  // the bare prefix, as the rule states
        {"http://127.0.0.1:80@remote.example/feed", false},
        {"http://127.0.0.1:x@remote.example/", false},
        {"http://127.0.0.1:80/@remote.example", true},  // a path, the host stays 127.0.0.1
        {"http://127.0.0.1.example.com:80/", false},
        {"http://localhost:8080/feed.json", false},
        {"https://127.0.0.1:8443/feed.json", false},
        {"HTTP://127.0.0.1:80/", false},
        {"http://127.0.0.1/feed.json", false},  // no port: not the prefix
        {"http://127.0.0.2:80/", false},
        {"http://127.0.0.1:99999/", false},
        {"http://127.0.0.1:80\\@remote.example/", false},
        {" http://127.0.0.1:80/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(feed::is_accepted_feed_override(c.value), c.accepted) << c.value;
    EXPECT_FALSE(feed::is_accepted_feed_override("http://127.0.0.1:80/\xff"));
    EXPECT_FALSE(feed::is_accepted_feed_override(std::string("http://127.0.0.1:80/\0x", 22)));
}

TEST(FeedOverride, ReadsTheEnvironment) {
    ::unsetenv(feed::kFeedOverrideVariable);
    EXPECT_EQ(feed::feed_override_url(), std::nullopt);
    ::setenv(feed::kFeedOverrideVariable, "http://127.0.0.1:5000/v1/feed.json", 1);
    EXPECT_EQ(feed::feed_override_url(), "http://127.0.0.1:5000/v1/feed.json");
    ::setenv(feed::kFeedOverrideVariable, "http://127.0.0.1:80@evil.example/", 1);
    EXPECT_EQ(feed::feed_override_url(), std::nullopt);
    ::unsetenv(feed::kFeedOverrideVariable);
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text.push_back(static_cast<char>(i * 31 + 7));
    const std::string whole = feed::sha256_hex(text);
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}, text.size()}) {
        feed::Sha256 h;
        for (size_t at = 0; at < text.size(); at += piece) h.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(h.finish_hex(), whole) << piece;
    }
    feed::Sha256 h;
    EXPECT_EQ(h.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    h.update("abc");
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
