// The plain tree's compact form: what its slots keep, how documents are
// shared, large blocks, the memory a document of numbers takes, and failure
// texts that quote a long value.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/json.h"

namespace {

using Kind = json::Value::Kind;

TEST(JsonCompact, NumbersKeepWhatIsNeeded) {
    auto v = json::parse_value("[123456, -1.5, 1234567890123, 0.7500000000000001, 18446744073709551617, 1e2]");
    ASSERT_TRUE(v) << v.error();
    const auto& items = v->items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].text, "123456");  // short: kept in the slot
    EXPECT_EQ(items[1].text, "-1.5");
    EXPECT_EQ(items[2].text, "1234567890123");  // an integer keeps its text at any length
    EXPECT_EQ(items[2].as_i64(), 1234567890123);
    EXPECT_EQ(items[3].number, 0.7500000000000001);  // a long fraction keeps its value only
    EXPECT_EQ(items[3].text, "");
    EXPECT_EQ(items[4].text, "18446744073709551617");
    EXPECT_EQ(json::to_text(*v), "[123456,-1.5,1234567890123,0.7500000000000001,18446744073709551617,100.0]");
    // Fields of another kind read as empty.
    EXPECT_TRUE(items[0].items.empty());
    EXPECT_TRUE(items[0].members.empty());
    EXPECT_EQ(v->number, 0.0);
    EXPECT_EQ(v->text, "");
}

TEST(JsonCompact, CopiesShareTheDocument) {
    const json::Value* inner = nullptr;
    json::Value kept;
    {
        auto v = json::parse_value(R"({"b": {"x": "\u00e9t\u00e9"}, "a": [1, 2]})");
        ASSERT_TRUE(v) << v.error();
        json::Value copy = *v;
        kept = std::move(copy);
        inner = kept.find("b");
    }
    // The parsed value and its copy are gone; the moved copy still holds the document.
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->find("x")->text, "\u00e9t\u00e9");
    EXPECT_EQ(kept.members[0].first, "a");  // out of order in the text: sorted
    EXPECT_EQ(kept.find("a")->items[1].number, 2.0);
    json::Value other = kept;
    kept = json::Value();
    EXPECT_EQ(other.find("a")->items.size(), 2u);
    EXPECT_EQ(kept.kind, Kind::null);
}

TEST(JsonCompact, LargeAndNestedBlocks) {
    // Arrays large enough for blocks of their own, first and later in their
    // parent, and a large object out of order with a repeated name.
    const int n = 20000;
    std::string text = "[[";
    // GCC 12 false positive: it takes the insert in "literal" + std::string&& for an overlapping copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
#pragma GCC diagnostic pop
    text += "],[";
    // GCC 12 false positive: it takes the insert in "literal" + std::string&& for an overlapping copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(-i);
#pragma GCC diagnostic pop
    text += "],{";
    for (int i = n; i-- > 0;) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"last\"}]";
    auto v = json::parse_value(text);
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->items.size(), 3u);
    const auto& first = v->items[0].items;
    const auto& second = v->items[1].items;
    ASSERT_EQ(first.size(), static_cast<size_t>(n));
    ASSERT_EQ(second.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; i += 997) {
        EXPECT_EQ(first[i].number, i);
        EXPECT_EQ(second[i].number, -i);
    }
    const json::Value& object = v->items[2];
    ASSERT_EQ(object.members.size(), static_cast<size_t>(n));
    for (size_t i = 1; i < object.members.size(); ++i) ASSERT_LT(object.members[i - 1].first, object.members[i].first);
    EXPECT_EQ(object.find("k7")->text, "last");
    EXPECT_EQ(object.find("k19999")->number, 19999.0);
}

// The peak resident memory of parsing `text`, in a child process so the
// figure is the parse's own, minus what the child held when it began.
[[maybe_unused]] long parse_peak_bytes(const std::string& text) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        long before_pages = 0, resident_pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &before_pages, &resident_pages) != 2) resident_pages = 0;
            std::fclose(f);
        }
        auto v = json::parse_value(text);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        long grown = v ? usage.ru_maxrss * 1024 - resident_pages * ::sysconf(_SC_PAGESIZE) : -2;
        if (::write(pipe_fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    ::close(pipe_fds[1]);
    long grown = -1;
    if (::read(pipe_fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return grown;
}

TEST(JsonCompact, DocumentOfSmallNumbersTakesLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the figure";
#else
    // 16 MiB: small integers and short fractions, as a curve's points are.
    const size_t size = size_t{16} << 20;
    std::string text = "{\"points\":[";
    text.reserve(size + 64);
    for (uint32_t i = 0; text.size() < size; ++i) {
        text += std::to_string((i * 7919u) % 1000);
        if (i % 4 == 3) text += ".5";
        text += ',';
    }
    text += "0]}";
    const long grown = parse_peak_bytes(text);
    ASSERT_GT(grown, 0);
    EXPECT_LE(grown, static_cast<long>(8 * text.size()))
        << grown / (1 << 20) << " MiB for " << text.size() / (1 << 20) << " MiB of text";
#endif
}

TEST(JsonCompact, FailureTextsQuoteAtMostSixtyBytes) {
    const std::string digits(1 << 20, '7');
    auto number = json::parse<uint32_t>(digits);
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error(), "invalid value: integer `" + std::string(60, '7') +
                                  "\u2026`, expected u32 at line 1 column " + std::to_string(digits.size()));
    // GCC 12 false positive: it takes the insert in "literal" + std::string&& for an overlapping copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string long_string = "\"" + std::string(59, 'a') + "\u00e9" + std::string(1000, 'b') + "\"";
#pragma GCC diagnostic pop
    auto text = json::parse<uint32_t>(long_string);
    ASSERT_FALSE(text);
    // The cut never splits a character: "é" would straddle byte 60.
    EXPECT_EQ(text.error(), "invalid type: string \"" + std::string(59, 'a') +
                                "\u2026\", expected u32 at line 1 column " + std::to_string(long_string.size()));
    auto short_one = json::parse<uint32_t>("\"5\"");
    EXPECT_EQ(short_one.error(), "invalid type: string \"5\", expected u32 at line 1 column 3");
}

}  // namespace
