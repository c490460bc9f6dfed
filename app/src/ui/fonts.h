// The font table: (family, size in points) -> ImFont*, baked by FreeType at
// size x zoom pixels into one atlas.
//
// Families and sizes: proportional (Barlow Semi Condensed) 11-18, default 14;
// strong (its semibold) 11-15, 17, 18; monospace (JetBrains Mono) 10-15; logo
// (Unbounded) 15, 32, 58. The Latin fonts carry Latin-1, general punctuation
// and arrows. The Japanese font (Noto Sans CJK JP, found through fontconfig)
// adds kana, CJK punctuation, full-width forms and Dear ImGui's 2,999 common
// kanji only to the fonts that show user text: proportional 12, 13, 14 and
// strong 11-14 (lyrics are typed in strong 13). A start without it works: the
// Latin fonts serve alone.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "platform/mapped_file.h"

namespace ui {

enum class FontFamily { Proportional, Strong, Monospace, Logo };

inline constexpr float kDefaultFontSize = 14.0f;
inline constexpr float kMinZoom = 0.75f;
inline constexpr float kMaxZoom = 2.0f;

// The zoom limited to kMinZoom..kMaxZoom (NaN gives 1).
float clamp_zoom(float zoom);

// Font bytes under short keys and each family's list of keys, first key first:
// the first font of a family gives its glyphs, later ones fill what it lacks.
struct FontDefinitions {
    struct Font {
        std::string_view bytes;  // the embedded fonts are used in place
        std::string owned;       // fonts given as bytes (tests) are held here
        int face = 0;            // face of a collection (.ttc)
        // A font file mapped (the Japanese one, 19 MB): read where the atlas
        // touches it, its pages let go after each build.
        std::shared_ptr<const platform::MappedFile> mapped;
        std::string_view data() const {
            if (mapped) return mapped->bytes();
            return owned.empty() ? bytes : std::string_view(owned.data(), owned.size());
        }
    };
    std::map<std::string, Font, std::less<>> fonts;
    std::map<FontFamily, std::vector<std::string>> families;
};

// Inserts the font under `key` (replacing one of the same key) and puts the key
// first in the family's list, creating the list when the family has none.
void add_font_first(FontDefinitions& defs, std::string key, FontDefinitions::Font font, FontFamily family);
// Puts the key last in the family's list (the Japanese fall-back).
void add_font_last(FontDefinitions& defs, std::string key, FontDefinitions::Font font, FontFamily family);

// The program's own fonts: "barlow" (proportional), "barlow-semibold" (strong),
// "jbmono" (monospace), "unbounded" (logo), all embedded; then "jp" last in
// proportional, monospace and strong when a Japanese font was found. The table
// puts "jp" only into the user-text sizes listed above.
FontDefinitions app_font_definitions();

// Maps the Japanese font that fontconfig names: the file and the face, or none.
std::optional<FontDefinitions::Font> find_japanese_font();

class FontTable {
public:
    FontTable();
    ~FontTable();
    FontTable(const FontTable&) = delete;
    FontTable& operator=(const FontTable&) = delete;

    // Bakes every family at every size at `zoom` into the atlas (replacing what
    // was built before). Returns false when FreeType could not build it.
    bool build(const FontDefinitions& defs, float zoom);

    // The font of the family at the size, or of the nearest size the family has.
    ImFont* get(FontFamily family, float size) const;
    ImFont* default_font() const { return get(FontFamily::Proportional, kDefaultFontSize); }

    ImFontAtlas* atlas() const { return atlas_.get(); }
    float zoom() const { return zoom_; }
    bool has_japanese() const { return has_japanese_; }
    int glyph_count() const;

    // The sizes each family is baked at, and whether a size carries Japanese.
    static const std::vector<float>& sizes(FontFamily family);
    static bool carries_japanese(FontFamily family, float size);

private:
    std::unique_ptr<ImFontAtlas> atlas_;
    std::map<std::pair<FontFamily, int>, ImFont*> fonts_;  // size in tenths of a point
    float zoom_ = 1.0f;
    bool has_japanese_ = false;
};

}  // namespace ui
