// The Unicode property helpers: White_Space trimming and splitting, root-locale
// lower-casing, the alphabetic test.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

namespace {

TEST(TextIcu, TrimWhiteSpaceTable) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" ka ", "ka"},
        {"\t\n ka\r\n", "ka"},
        {"\xC2\xA0ka\xC2\xA0", "ka"},  // U+00A0 no-break space
        {"\xE3\x80\x80"
         "ka\xE3\x80\x80",
         "ka"},          // U+3000 ideographic space
        {"a b", "a b"},  // inner space stays
        {"\xE2\x80\x8B"
         "ka",
         "\xE2\x80\x8B"
         "ka"},                              // U+200B is not White_Space
        {" \xFF ka \xFE ", "\xFF ka \xFE"},  // invalid bytes are kept, not spaces
        {"\xE3\x80", "\xE3\x80"},            // truncated sequence
    };
    for (const Case& c : cases) EXPECT_EQ(text::trim_white_space(c.in), c.out) << c.in;
}

// Trimming decides ASCII characters without ICU: every ASCII character,
// alone and around a word, trims exactly as ICU's White_Space says.
TEST(TextIcu, TrimAsciiAgreesWithIcu) {
    for (int c = 0; c < 0x80; ++c) {
        const std::string ch(1, static_cast<char>(c));
        const bool space = text::is_white_space(static_cast<char32_t>(c));
        EXPECT_EQ(text::trim_white_space(ch), space ? "" : ch) << c;
        EXPECT_EQ(text::trim_white_space(ch + "ka" + ch), space ? "ka" : ch + "ka" + ch) << c;
        // Mixed with a non-ASCII space on either side.
        EXPECT_EQ(text::trim_white_space("\xE3\x80\x80" + ch + "ka" + ch + "\xC2\xA0"), space ? "ka" : ch + "ka" + ch)
            << c;
    }
}

TEST(TextIcu, LowerCaseTable) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"HeLLo", "hello"},
        {"", ""},
        {"\xC3\x84"
         "BC",
         "\xC3\xA4"
         "bc"},                                                    // Ä -> ä
        {"\xE2\x84\xAA", "k"},                                     // KELVIN SIGN -> k
        {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + combining dot above (full mapping)
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας (final sigma)
        {"\xE3\x82\xAB", "\xE3\x82\xAB"},                          // カ has no case
        {"A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},  // invalid byte -> U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(text::to_lower(c.in), c.out) << c.in;
}

TEST(TextIcu, LowerCaseIgnoresTheDefaultLocale) {
    // In a Turkish locale "I" lower-cases to dotless "ı"; lyrics must not.
    icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(text::to_lower("I"), "i");
    EXPECT_EQ(text::to_lower("I\xC3\x84"), "i\xC3\xA4");
    icu::Locale::setDefault(saved, status);
}

TEST(TextIcu, PropertyTable) {
    struct Case {
        char32_t cp;
        bool white, alpha;
    };
    const Case cases[] = {
        {U' ', true, false},    {U'\t', true, false},   {0x00A0, true, false}, {0x3000, true, false},
        {0x2028, true, false},  {0x200B, false, false}, {U'a', false, true},   {U'Z', false, true},
        {U'\'', false, false},  {U'-', false, false},   {U'7', false, false},  {0x00E9, false, true},
        {0x30AB, false, true},  {0x3042, false, true},  {0x6F22, false, true}, {0x1F600, false, false},
        {0xFFFD, false, false}, {0x30FC, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::is_white_space(c.cp), c.white) << std::hex << static_cast<uint32_t>(c.cp);
        EXPECT_EQ(text::is_alphabetic(c.cp), c.alpha) << std::hex << static_cast<uint32_t>(c.cp);
    }
}

TEST(TextIcu, SplitWhiteSpaceTable) {
    struct Case {
        std::string in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"hh ah0  l\tow1", {"hh", "ah0", "l", "ow1"}},
        {"\xE3\x80\x80"
         "k\xC2\xA0"
         "a ",
         {"k", "a"}},
        {"one", {"one"}},
        {"\xFF \xFE", {"\xFF", "\xFE"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (std::string_view piece : text::split_white_space(c.in)) got.emplace_back(piece);
        EXPECT_EQ(got, c.out) << c.in;
    }
}

TEST(Text, GroupedDigits) {
    const std::pair<size_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {1000001, "1,000,001"},
        {SIZE_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(text::grouped_digits(n), text) << n;
}

}  // namespace
