// The font table: families and sizes, Japanese only in the user-text fonts,
// the atlas within 4096 x 4096 at zoom 2.0, and a start without Japanese.
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include "ui/headless.h"

namespace {

// Checks how a font table is built from definitions and looked up by family and size. The
// definitions hold the font bytes under string keys, plus a list of keys per family in order of
// preference; build() turns them into an atlas at a given zoom, and get() picks a font from it.
// Two tests read the table shared by headless windows; others build their own, from the app's
// definitions or from ones they have altered. A table must be built before it is queried, and the
// definitions must outlive it because the atlas points into their bytes.
constexpr ImWchar kKanaA = 0x3042;  // あ
constexpr ImWchar kKanji = 0x6B4C;  // 歌, among the common kanji

// The lookup without fall-back returns null for a character the font lacks, where the plain lookup
// would hand back the fall-back glyph and hide the gap. A null font counts as having no glyph.
bool has_glyph(ImFont* font, ImWchar c) { return font && font->FindGlyphNoFallback(c) != nullptr; }

}  // namespace

TEST(Fonts, EveryFamilyAtEverySize) {
    auto table = ui::HeadlessWindow::shared_fonts();
    for (auto family :
         {ui::FontFamily::Proportional, ui::FontFamily::Strong, ui::FontFamily::Monospace, ui::FontFamily::Logo}) {
        for (float size : ui::FontTable::sizes(family)) {
            ImFont* font = table->get(family, size);
            // Stops the test here on a null font, because the next line dereferences it.
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize, size);  // zoom 1.0
            for (ImWchar c : {ImWchar('A'), ImWchar(0xE9), ImWchar(0x2014), ImWchar(0x2192)}) {
                if (family == ui::FontFamily::Logo && c == 0x2192) continue;  // the wordmark's font has none
                EXPECT_TRUE(has_glyph(font, c)) << int(family) << " " << size << " " << std::hex << int(c);
            }
        }
    }
    // Different families are different fonts; an odd size gives the nearest.
    EXPECT_NE(table->get(ui::FontFamily::Proportional, 14), table->get(ui::FontFamily::Strong, 14));
    // 17 is 0.8 away from 16.2, so this holds only while Strong has no nearer size, such as 16.
    EXPECT_EQ(table->get(ui::FontFamily::Strong, 16.2f), table->get(ui::FontFamily::Strong, 17));
    EXPECT_EQ(table->get(ui::FontFamily::Logo, 40), table->get(ui::FontFamily::Logo, 32));
    EXPECT_EQ(table->default_font(), table->get(ui::FontFamily::Proportional, 14));
}

TEST(Fonts, JapaneseOnlyInTheUserTextFonts) {
    auto table = ui::HeadlessWindow::shared_fonts();
    if (!table->has_japanese()) GTEST_SKIP() << "no Noto Sans CJK JP on this system";
    for (auto family :
         {ui::FontFamily::Proportional, ui::FontFamily::Strong, ui::FontFamily::Monospace, ui::FontFamily::Logo}) {
        for (float size : ui::FontTable::sizes(family)) {
            // The expectation comes from the table's own rule, so the loop checks both ways:
            // glyphs present where promised and absent elsewhere.
            bool want = ui::FontTable::carries_japanese(family, size);
            ImFont* font = table->get(family, size);
            EXPECT_EQ(has_glyph(font, kKanaA), want) << int(family) << " " << size;
            EXPECT_EQ(has_glyph(font, kKanji), want) << int(family) << " " << size;
        }
    }
    // Fixed cases pin the rule itself, which the loop above takes as given.
    EXPECT_TRUE(ui::FontTable::carries_japanese(ui::FontFamily::Strong, 13));  // the lyric editor
    EXPECT_FALSE(ui::FontTable::carries_japanese(ui::FontFamily::Proportional, 16));
}

TEST(Fonts, AtlasWithinTheTextureLimitAtZoomTwo) {
    ui::FontDefinitions defs = ui::app_font_definitions();
    ui::FontTable table;
    ASSERT_TRUE(table.build(defs, 2.0f));
    EXPECT_LE(table.atlas()->TexWidth, 4096);
    EXPECT_LE(table.atlas()->TexHeight, 4096);
    // Sizes are asked for in points but FontSize is in pixels: 14 x 2.0 = 28.
    EXPECT_FLOAT_EQ(table.get(ui::FontFamily::Proportional, 14)->FontSize, 28.0f);
    // A nearly empty atlas would meet the limits with ease; the count rules that out.
    EXPECT_GT(table.glyph_count(), 1000);
}

TEST(Fonts, StartsWithoutAJapaneseFont) {
    ui::FontDefinitions defs = ui::app_font_definitions();
    defs.fonts.erase("jp");
    // The key has to leave the family lists too, or they would name a font that has no bytes.
    for (auto& [family, keys] : defs.families) std::erase(keys, "jp");
    ui::FontTable table;
    ASSERT_TRUE(table.build(defs, 1.0f));
    EXPECT_FALSE(table.has_japanese());
    // Strong at 13 is a size that carries Japanese, so a missing kana here comes from the missing
    // font and not from the size rule.
    ImFont* lyric = table.get(ui::FontFamily::Strong, 13);
    EXPECT_TRUE(has_glyph(lyric, 'a'));
    EXPECT_FALSE(has_glyph(lyric, kKanaA));
    // A frame draws Japanese text with the fall-back glyph, no crash.
    ui::HeadlessWindow w({400, 300}, 1.0f, std::move(defs));
    w.frame([](ui::Frame& f) {
        EXPECT_FALSE(f.fonts->has_japanese());
        ImGui::Begin("t");
        ImGui::TextUnformatted("\xe3\x81\x82\xe6\xad\x8c");
        ImGui::End();
    });
}

TEST(Fonts, AddFontFirstPutsTheKeyFirstAndReplacesBytes) {
    ui::FontDefinitions defs;
    ui::add_font_first(defs, "b", {"bb", {}, 0, {}}, ui::FontFamily::Proportional);
    ui::add_font_first(defs, "a", {"aa", {}, 0, {}}, ui::FontFamily::Proportional);
    ui::add_font_last(defs, "jp", {"jj", {}, 0, {}}, ui::FontFamily::Proportional);
    // The lists so far run b, then a b, then a b jp. Adding b again moves it to the front without
    // a second entry, giving b a jp.
    ui::add_font_first(defs, "b", {"b2", {}, 0, {}}, ui::FontFamily::Proportional);
    EXPECT_EQ(defs.families[ui::FontFamily::Proportional], (std::vector<std::string>{"b", "a", "jp"}));
    EXPECT_EQ(defs.fonts["b"].data(), "b2");
    ui::add_font_first(defs, "x", {"xx", {}, 0, {}}, ui::FontFamily::Logo);  // a family with no list yet
    EXPECT_EQ(defs.families[ui::FontFamily::Logo], (std::vector<std::string>{"x"}));
}

// The atlas reads the fonts' bytes where the definitions hold them: no copy
// per font and size (the Japanese face is 16 MB), also after a rebuild.
TEST(Fonts, TheAtlasReadsTheFontBytesInPlace) {
    // Declared before the table so that it is destroyed after it; the atlas keeps pointers into
    // these bytes.
    const ui::FontDefinitions defs = ui::app_font_definitions();
    ui::FontTable table;
    for (float zoom : {1.0f, 1.5f}) {
        ASSERT_TRUE(table.build(defs, zoom));
        const ImFontAtlas& atlas = *table.atlas();
        // Without any configs the loop below would pass without checking anything.
        ASSERT_GT(atlas.ConfigData.Size, 0);
        for (const ImFontConfig& config : atlas.ConfigData) {
            EXPECT_FALSE(config.FontDataOwnedByAtlas) << config.Name;
            bool held = false;
            // Compares addresses, not contents, so an equal copy of the bytes elsewhere does not
            // count as held.
            for (const auto& [key, font] : defs.fonts)
                held = held || static_cast<const char*>(config.FontData) == font.data().data();
            EXPECT_TRUE(held) << config.Name;
        }
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        table.atlas()->GetTexDataAsAlpha8(&pixels, &w, &h);
        EXPECT_NE(pixels, nullptr);
    }
}
