// UTAU song reader: decoding, sections, numbers, and the song it makes.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "text.h"
#include "ust.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSARYN_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UstDecode, SameTextFromEveryEncoding) {
    const std::string utf8 = ust_decode_text(fixture("song_utf8.ust"));
    ASSERT_NE(utf8.find("Lyric=\u3042"), std::string::npos);
    auto lines_of = [](const std::string& t) {
        std::vector<std::string> names;
        for (const UstSection& s : ust_sections(t)) names.push_back(s.name + "|" + (s.keys.count("Lyric") ? s.keys.at("Lyric") : ""));
        return names;
    };
    for (const char* name : {"song_utf8_bom.ust", "song_sjis.ust", "song_utf16le.ust"}) {
        std::string decoded = ust_decode_text(fixture(name));
        EXPECT_TRUE(text::is_valid_utf8(decoded)) << name;
        EXPECT_EQ(lines_of(decoded), lines_of(utf8)) << name;
        EXPECT_NE(decoded.find("ProjectName=\u30C6\u30B9\u30C8\u66F2"), std::string::npos) << name;
    }
}

TEST(UstDecode, ShiftJisControlsAndBadBytes) {
    struct Case { std::string bytes; std::string text; };
    const Case cases[] = {
        // Not UTF-8 (0x82 0xA0 is "あ" in Shift_JIS), with the three control bytes ICU would rotate.
        {"\x82\xA0\x1A\x1C\x7F", "\u3042\x1A\x1C\x7F"},
        // Unmapped single bytes and a lone lead byte at the end become U+FFFD.
        {"\x82\xA0\x80\xA0", "\u3042\uFFFD\uFFFD"},
        {"\x82\xA0\x82", "\u3042\uFFFD"},
        {"\x81\x40\x5C\x7E", "\u3000\\~"},
        // UTF-16 with a mark; an unpaired surrogate and an odd last byte give U+FFFD.
        {std::string("\xFF\xFE\x42\x30\x00\xD8\x41\x00\x41", 9), "\u3042\uFFFDA\uFFFD"},
        {std::string("\xFE\xFF\x30\x42\xD8\x3D\xDE\x00", 8), "\u3042\U0001F600"},
        // A UTF-8 mark on invalid UTF-8: the rest is read as UTF-8, lossily.
        {"\xEF\xBB\xBF\xEF\xBB\xBFx\xFF", "x\uFFFD"},
        {"\xEF\xBB\xBFLyric=a", "Lyric=a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ust_decode_text(c.bytes), c.text) << c.bytes;
}

TEST(UstSections, HeadersEntriesAndIgnoredLines) {
    auto s = ust_sections(
        "before=1\n[#SETTING]\r\n Tempo =140\r\r\nnoequals\n[#0000] \nLyric= a \n[#0001]\nLyric=x\nLyric=y\n[#]\nK=a=b\n[#2]");
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "SETTING");
    EXPECT_EQ(s[0].keys.at("Tempo"), "140");
    // "[#0000] " is no header: its entry lands in SETTING.
    EXPECT_EQ(s[0].keys.at("Lyric"), " a ");
    EXPECT_EQ(s[0].keys.count("[#0000] "), 0u);
    EXPECT_EQ(s[1].keys.at("Lyric"), "y");
    EXPECT_EQ(s[2].name, "");
    EXPECT_EQ(s[2].keys.at("K"), "a=b");
    EXPECT_EQ(s[3].name, "2");
}

TEST(UstSections, NumbersAndLyrics) {
    UstSection s{"0", {{"A", " 12.5\u3000"}, {"B", "1e2"}, {"C", "abc"}, {"D", ""}, {"E", "inf"}, {"F", "-3"}}};
    EXPECT_EQ(ust_number(s, "A"), 12.5);
    EXPECT_EQ(ust_number(s, "B"), 100.0);
    EXPECT_EQ(ust_number(s, "C"), std::nullopt);
    EXPECT_EQ(ust_number(s, "D"), std::nullopt);
    EXPECT_EQ(ust_number(s, "E"), std::nullopt);
    EXPECT_EQ(ust_number(s, "F"), -3.0);
    EXPECT_EQ(ust_number(s, "G"), std::nullopt);
    UstSection l1{"0", {{"Lyric", " a "}}}, l2{"1", {}};
    EXPECT_EQ(ust_collect_lyrics({&l1, &l2}), (std::vector<std::string>{" a ", ""}));
}

}  // namespace
