// Hexadecimal text, SHA-256 digests and the ordering of version texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "digest.h"
#include "hex.h"
#include "version.h"

namespace {

using feed::hex_decode;
using feed::hex_encode;
using feed::is_newer_version;
using feed::sha256_hex;

TEST(Hex, EncodeWritesTwoLowercaseDigitsPerByte) {
    const std::vector<uint8_t> bytes = {0x00, 0x01, 0x0f, 0x10, 0x9a, 0xab, 0xff};
    EXPECT_EQ(hex_encode(std::span<const uint8_t>(bytes)), "00010f109aabff");
    EXPECT_EQ(hex_encode(std::span<const uint8_t>()), "");
    EXPECT_EQ(hex_encode(std::string_view("\x7f\x80 A", 4)), "7f802041");
}

TEST(Hex, EncodeIntoAppendsToWhatIsThere) {
    std::string out = "sha:";
    feed::hex_encode_into(std::string_view("\x01\xfe", 2), out);
    EXPECT_EQ(out, "sha:01fe");
    feed::hex_encode_into(std::string_view(), out);
    EXPECT_EQ(out, "sha:01fe");
}

TEST(Hex, DecodeTable) {
    struct Case {
        const char* text;
        bool spells;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"", true, {}},
        {"00", true, {0x00}},
        {"0aF9", true, {0x0a, 0xf9}},
        {"DEADbeef", true, {0xde, 0xad, 0xbe, 0xef}},
        {"0", false, {}},  // odd number of digits
        {"abc", false, {}},
        {"0g", false, {}},  // not a digit
        {"0 a", false, {}},
        {"a b", false, {}},  // a space inside a pair
        {" 0a", false, {}},  // no trimming here
        {"0a\n", false, {}},
        {"+1", false, {}},
        {"-1", false, {}},
        {"0x0a", false, {}},
        {"\xc3\xa9\xc3\xa9", false, {}},  // non-ASCII bytes
    };
    for (const auto& c : cases) {
        auto got = hex_decode(c.text);
        ASSERT_EQ(got.has_value(), c.spells) << '"' << c.text << '"';
        if (c.spells) {
            EXPECT_EQ(*got, c.bytes) << c.text;
        }
    }
    // A NUL inside is not a digit either.
    EXPECT_FALSE(hex_decode(std::string_view("0\0", 2)).has_value());
}

TEST(Hex, RoundTripOfEveryByte) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    auto back = hex_decode(hex_encode(std::span<const uint8_t>(all)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Digest, Sha256KnownValues) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size();
    // Bytes with NUL and high bits are hashed as they are, not as C text.
    const std::vector<uint8_t> raw = {0x00, 0xff, 0x00};
    EXPECT_EQ(sha256_hex(std::span<const uint8_t>(raw)), sha256_hex(std::string_view("\0\xff\0", 3)));
    EXPECT_NE(sha256_hex(std::string_view("\0\xff\0", 3)), sha256_hex(""));
}

TEST(Digest, AlwaysSixtyFourLowercaseDigits) {
    for (size_t n : {0u, 1u, 55u, 56u, 64u, 1000u}) {
        std::string d = sha256_hex(std::string(n, '\xa5'));
        ASSERT_EQ(d.size(), 64u);
        for (char c : d) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << d;
    }
}

TEST(Digest, SameResultOnSeveralThreads) {
    const std::string data(100000, 'q');
    const std::string expected = sha256_hex(data);
    std::vector<std::string> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = sha256_hex(data); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, expected);
}

struct VersionCase {
    const char* candidate;
    const char* reference;
    bool newer;
};

TEST(Version, OrderingTable) {
    const VersionCase cases[] = {
        // Numbers first, by value rather than by text.
        {"2.3.3", "2.3.2", true},
        {"2.3.2", "2.3.3", false},
        {"2.10.0", "2.9.9", true},
        {"10.0.0", "9.99.99", true},
        {"1.0.0", "1.0.0", false},
        // A release after its pre-releases.
        {"2.3.3", "2.3.2-beta", true},
        {"2.3.2", "2.3.2-beta", true},
        {"2.3.2-beta", "2.3.2", false},
        {"2.3.2-beta", "2.3.2-beta", false},
        {"1.0.0", "1.0.0-rc.1", true},
        // Pre-release identifiers.
        {"2.3.2-beta.2", "2.3.2-beta", true},
        {"2.3.2-beta.11", "2.3.2-beta.2", true},
        {"2.3.2-beta.2", "2.3.2-beta.11", false},
        {"2.3.2-alpha", "2.3.2-beta", false},
        {"2.3.2-beta", "2.3.2-alpha", true},
        {"2.3.2-beta", "2.3.2-Beta", true},  // lower case after upper case
        {"1.0.0-alpha", "1.0.0-1", true},    // letters after digits
        {"1.0.0-1", "1.0.0-alpha", false},
        {"1.0.0-a-b", "1.0.0-a", true},
        {"1.0.0--", "1.0.0-9", true},          // "-" counts as a letter
        {"1.0.0-rc.1.0", "1.0.0-rc.1", true},  // more identifiers after
        {"1.0.0-0.3.7", "1.0.0-0.3.6", true},
        // Build metadata as the last tie-break.
        {"2.3.2-beta+1", "2.3.2-beta", true},
        {"2.3.2-beta", "2.3.2-beta+1", false},
        {"1.0.0+01", "1.0.0+1", true},
        {"1.0.0+1", "1.0.0+01", false},
        {"1.0.0+00", "1.0.0+0", true},
        {"1.0.0+1", "1.0.0+00", true},
        {"1.0.0+2", "1.0.0+10", false},
        {"1.0.0+a", "1.0.0+999", true},
        {"1.0.0+b", "1.0.0+a", true},
        {"1.0.0+a.1", "1.0.0+a", true},
        {"1.0.0+build.5", "1.0.0+build.5", false},
        {"1.0.1", "1.0.0+zzz", true},  // build metadata never outweighs a number
        {"1.0.0-rc.2", "1.0.0-rc.1+99", true},
        // Numbers at and beyond 64 bits.
        {"18446744073709551615.0.0", "1.0.0", true},
        {"1.0.0", "18446744073709551615.0.0", false},
        {"18446744073709551616.0.0", "1.0.0", false},
        {"1.0.0", "1.18446744073709551616.0", false},
        {"1.0.18446744073709551615", "1.0.18446744073709551614", true},
        // Long numeric identifiers compare by value, without overflow.
        {"1.0.0-1234567890123456789012345", "1.0.0-1234567890123456789012344", true},
        {"1.0.0-1234567890123456789012345", "1.0.0-999999999999999999999999", true},
        {"1.0.0-999999999999999999999999", "1.0.0-1234567890123456789012345", false},
        {"1.0.0+0000000000000000000000001", "1.0.0+1", true},
        {"1.0.0+99999999999999999999999999", "1.0.0+100000000000000000000000000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_newer_version(c.candidate, c.reference), c.newer) << c.candidate << " vs " << c.reference;
}

TEST(Version, InvalidTextsAreNeverNewerNorOlder) {
    const char* invalid[] = {
        "v2.3.3",      "2.3.3 ",     " 2.3.3",       "2.3",       "2",        "02.3.3",        "2.03.3",
        "2.3.03",      "2.3.3-01",   "2.3.3-",       "2.3.3+",    "",         "2.3.3-beta..1", "2.3.3-.beta",
        "2.3.3-beta.", "2.3.3+a..b", "2.3.3-beta_1", "2.3.3+a+b", "2.3.3-a+", "2..3.3",        "2.3.3.4",
        "-1.0.0",      "+1.0.0",     "1.0.0-é",      "1.0.0\n",   "a.b.c",    "1.0.0-+b",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(is_newer_version(text, "0.0.1")) << '"' << text << '"';
        EXPECT_FALSE(is_newer_version("999.0.0", text)) << '"' << text << '"';
    }
    EXPECT_FALSE(is_newer_version(std::string_view("1.0.1\0", 6), "1.0.0"));
}

TEST(Version, ValidEdgeFormsParse) {
    // Each of these is valid, so it is newer than a smaller version.
    const char* valid[] = {"0.0.0",          "1.0.0-0",         "1.0.0-0a", "1.0.0-a.0", "1.0.0+0.00.000",
                           "1.0.0-x-y-z.--", "1.0.0-alpha+001", "1.0.0+-",  "1.0.0-00a"};
    for (const char* text : valid)
        EXPECT_TRUE(is_newer_version("2.0.0", text) && !is_newer_version(text, "2.0.0")) << text;
    EXPECT_TRUE(is_newer_version("0.0.0", "0.0.0-0"));
}

}  // namespace
