/*
 * Gathers font definitions and bakes them into one ImGui atlas, with a separate font for each
 * family and listed size. Definitions keep the bytes under a key and give each family an ordered
 * list of keys; build turns the first usable key into the base font and merges the later ones
 * behind it, so list order decides which face draws a character. Sizes are in points and baked at
 * size x zoom, while lookups go by the point size alone.
 */
#include "ui/fonts.h"

#include <cmath>

#include "base/embedded.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"
#include "platform/fonts.h"

TESSARYN_EMBEDDED_DECLARE(barlow)
TESSARYN_EMBEDDED_DECLARE(barlow_semibold)
TESSARYN_EMBEDDED_DECLARE(jbmono)
TESSARYN_EMBEDDED_DECLARE(unbounded)

namespace ui {

namespace {

// Latin-1, general punctuation, arrows.
const ImWchar kLatinRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
// Barlow has no arrows: the monospace font fills them in behind it, as a
// toolkit's own fonts stand behind the program's.
const ImWchar kArrowRanges[] = {0x2190, 0x21FF, 0};

// The Japanese font file is large (about 19 MB for the collection); anything
// far beyond that is not a font we want to hold.
constexpr size_t kMaxJapaneseFontBytes = 64u << 20;

// Sizes become whole tenths of a point (13 gives 130), so map lookups do not depend on exact float
// equality.
int size_key(float size) { return static_cast<int>(std::lround(size * 10.0f)); }

}  // namespace

// NaN is caught first because fmax and fmin ignore a NaN operand, which would turn it into
// kMinZoom rather than 1.
float clamp_zoom(float zoom) {
    if (std::isnan(zoom)) return 1.0f;
    return std::fmin(std::fmax(zoom, kMinZoom), kMaxZoom);
}

// The key is erased from the list before it goes in front, so it appears once: adding b to [a, b]
// gives [b, a]. The bytes under an existing key are replaced for every family that lists it.
void add_font_first(FontDefinitions& defs, std::string key, FontDefinitions::Font font, FontFamily family) {
    defs.fonts.insert_or_assign(key, std::move(font));
    auto& list = defs.families[family];
    std::erase(list, key);
    list.insert(list.begin(), std::move(key));
}

// As a fallback behind the family's other fonts; a key already listed moves to the end, so adding
// a to [a, b] gives [b, a].
void add_font_last(FontDefinitions& defs, std::string key, FontDefinitions::Font font, FontFamily family) {
    defs.fonts.insert_or_assign(key, std::move(font));
    auto& list = defs.families[family];
    std::erase(list, key);
    list.push_back(std::move(key));
}

// Returns none when the platform names no file or the file cannot be mapped within the size cap.
// The returned font holds the mapping, which keeps its bytes readable for later builds.
std::optional<FontDefinitions::Font> find_japanese_font() {
    auto file = platform::japanese_font_file();
    if (!file) return std::nullopt;
    auto mapped = platform::MappedFile::open(file->path, kMaxJapaneseFontBytes);
    if (!mapped) return std::nullopt;
    FontDefinitions::Font font;
    font.mapped = std::move(mapped);
    font.face = file->face;
    return font;
}

FontDefinitions app_font_definitions() {
    FontDefinitions defs;
    add_font_first(defs, "barlow", {TESSARYN_EMBEDDED(barlow), {}, 0, {}}, FontFamily::Proportional);
    add_font_first(defs, "barlow-semibold", {TESSARYN_EMBEDDED(barlow_semibold), {}, 0, {}}, FontFamily::Strong);
    add_font_first(defs, "jbmono", {TESSARYN_EMBEDDED(jbmono), {}, 0, {}}, FontFamily::Monospace);
    add_font_first(defs, "unbounded", {TESSARYN_EMBEDDED(unbounded), {}, 0, {}}, FontFamily::Logo);
    if (auto jp = find_japanese_font()) {
        // One copy of the bytes, under "jp", in the three families that show text.
        defs.fonts.insert_or_assign("jp", std::move(*jp));
        for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Strong})
            defs.families[f].push_back("jp");
    }
    return defs;
}

// The point sizes baked per family. A size missing here is not an error: get() answers with the
// nearest one. Keep the lists ascending, as get() settles ties by their order.
const std::vector<float>& FontTable::sizes(FontFamily family) {
    static const std::vector<float> proportional{11, 12, 13, 14, 15, 16, 17, 18};
    static const std::vector<float> strong{11, 12, 13, 14, 15, 17, 18};
    static const std::vector<float> monospace{10, 11, 12, 13, 14, 15};
    static const std::vector<float> logo{15, 32, 58};
    switch (family) {
        case FontFamily::Proportional:
            return proportional;
        case FontFamily::Strong:
            return strong;
        case FontFamily::Monospace:
            return monospace;
        case FontFamily::Logo:
            return logo;
    }
    return proportional;
}

// Japanese adds thousands of glyphs per size, so only proportional 12 to 14 and strong 11 to 14
// carry it. Text at other sizes, such as proportional 15, gets a font without those glyphs.
bool FontTable::carries_japanese(FontFamily family, float size) {
    int s = size_key(size);
    if (family == FontFamily::Proportional) return s == 120 || s == 130 || s == 140;
    if (family == FontFamily::Strong) return s >= 110 && s <= 140;
    return false;
}

namespace {

// ImFontAtlas::AddFont copies font bytes that it does not own, once per
// font and size: the Japanese face alone (16 MB) went into eight copies. The
// table holds the bytes for as long as the atlas is built from them, so the
// atlas reads them in place instead.
ImFont* add_font_in_place(ImFontAtlas& atlas, const ImFontConfig& config) {
    ImFont* font = atlas.AddFont(&config);
    ImFontConfig& added = atlas.ConfigData.back();
    // A differing pointer means AddFont made its own copy. That copy is freed, and the ownership
    // flag cleared so that the atlas will not free the table's bytes later.
    if (added.FontData != config.FontData) {
        ImGui::MemFree(added.FontData);
        added.FontData = config.FontData;
        added.FontDataOwnedByAtlas = false;
    }
    return font;
}

}  // namespace

FontTable::FontTable() : atlas_(std::make_unique<ImFontAtlas>()) {}
FontTable::~FontTable() = default;

// Clear destroys the previous ImFont objects, so pointers obtained from get() before a build must
// not be used after it.
bool FontTable::build(const FontDefinitions& defs, float zoom) {
    zoom = clamp_zoom(zoom);
    atlas_->Clear();
    fonts_.clear();
    has_japanese_ = false;
    atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas_->Flags |= ImFontAtlasFlags_NoMouseCursors;
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Strong, FontFamily::Monospace, FontFamily::Logo}) {
        auto list = defs.families.find(family);
        if (list == defs.families.end()) continue;
        for (float size : sizes(family)) {
            // Stays true until a key has really been added: if the first key is undefined or
            // empty, the next usable one becomes the base font.
            bool first = true;
            ImFont* font = nullptr;
            for (const std::string& key : list->second) {
                auto it = defs.fonts.find(key);
                if (it == defs.fonts.end()) continue;
                bool japanese = key == "jp";
                if (japanese && !carries_japanese(family, size)) continue;
                std::string_view data = it->second.data();
                if (data.empty()) continue;
                ImFontConfig config;
                config.FontData = const_cast<char*>(data.data());
                config.FontDataSize = static_cast<int>(data.size());
                config.FontDataOwnedByAtlas = false;
                config.FontNo = it->second.face;
                // Size 13 at zoom 1.5 is baked at 19.5 pixels.
                config.SizePixels = size * zoom;
                config.OversampleH = 1;
                config.OversampleV = 1;
                config.PixelSnapH = true;
                // Merging goes into the font added last, so all keys of one size must be added
                // before the next size starts. A character the base already has is kept.
                config.MergeMode = !first;
                config.GlyphRanges = japanese ? atlas_->GetGlyphRangesJapanese() : kLatinRanges;
                ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s %.0f", key.c_str(), size);
                ImFont* added = add_font_in_place(*atlas_, config);
                if (first) font = added;
                if (japanese) has_japanese_ = true;
                first = false;
            }
            auto mono = defs.fonts.find("jbmono");
            // Without the check on `font`, the arrows would merge into the font of an earlier
            // size. Monospace needs no such step, as kLatinRanges already includes arrows.
            if (font && (family == FontFamily::Proportional || family == FontFamily::Strong) &&
                mono != defs.fonts.end() && !mono->second.data().empty()) {
                std::string_view data = mono->second.data();
                ImFontConfig config;
                config.FontData = const_cast<char*>(data.data());
                config.FontDataSize = static_cast<int>(data.size());
                config.FontDataOwnedByAtlas = false;
                config.SizePixels = size * zoom;
                config.OversampleH = config.OversampleV = 1;
                config.PixelSnapH = true;
                config.MergeMode = true;
                config.GlyphRanges = kArrowRanges;
                add_font_in_place(*atlas_, config);
            }
            if (font) fonts_[{family, size_key(size)}] = font;
        }
    }
    // Leaves get() a font to return even when no definition was usable.
    if (fonts_.empty()) atlas_->AddFontDefault();
    // Must come before the pages are released, since the atlas reads the font bytes in place.
    bool ok = atlas_->Build();
    // The glyphs are in the atlas: the mapped fonts' pages are not needed
    // until the next build.
    for (const auto& [key, font] : defs.fonts)
        if (font.mapped) font.mapped->release_pages();
    zoom_ = zoom;
    return ok;
}

// Picks the nearest baked size of the family. The strict comparison keeps the smaller size on a
// tie: Logo at 45 is 13 points from both 32 and 58 and gets 32.
ImFont* FontTable::get(FontFamily family, float size) const {
    ImFont* best = nullptr;
    int want = size_key(size);
    int best_distance = 1 << 30;
    for (float s : sizes(family)) {
        auto it = fonts_.find({family, size_key(s)});
        if (it == fonts_.end()) continue;
        int d = std::abs(size_key(s) - want);
        if (d < best_distance) best = it->second, best_distance = d;
    }
    // A family without fonts borrows the atlas's first font; the result is null only while the
    // atlas is empty.
    if (!best && atlas_->Fonts.Size > 0) best = atlas_->Fonts[0];
    return best;
}

// Merged glyphs count in their base font, and a character baked at several sizes counts once for
// each.
int FontTable::glyph_count() const {
    int n = 0;
    for (ImFont* f : atlas_->Fonts) n += f->Glyphs.Size;
    return n;
}

}  // namespace ui
