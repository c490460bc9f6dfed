// OpenUtau song reader (.ustx, a YAML document) and the YAML layer under it.
//
// The YAML layer turns parse events (libyaml's, or for the block layout song files
// are written in those of a quicker reader, see below) into our own value tree: plain scalars
// typed by the YAML 1.2 core rules we need (true/false, decimal integers,
// other numbers as reals that keep their text, null), quoted and block scalars
// as strings, aliases kept unexpanded (they read as "other"), nesting limited
// to YAML_MAX_DEPTH levels. Every document of the stream is parsed to its end,
// so a broken later document still fails; only the first one is kept.
//
// `import_ustx` reads the resolution, the tempo list, the tracks and the notes
// of every voice part into an ImportedSong. Errors: "not a .ustx file: {}"
// (the YAML reader's description), "empty .ustx file" and the budget's
// refusals.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "import/sequence.h"

inline constexpr size_t YAML_MAX_DEPTH = 64;

class YamlDocument;
// Parses `text`; the first document, or none when the stream holds no document.
// With `keep_key`, map entries whose key it rejects are not built (they are
// still parsed): the reader builds only what it reads.
Result<std::optional<YamlDocument>> yaml_parse(std::string_view text,
                                               const std::function<bool(std::string_view)>& keep_key = nullptr);

// The two parsers behind `yaml_parse`, which gives the same tree and the same
// errors as libyaml alone. The quick one reads the block layout that song
// files are written in (block maps and lists, one-line plain and quoted
// scalars and flow collections) and gives up, with no result, on any other
// text; libyaml then reads it.
Result<std::optional<YamlDocument>> yaml_parse_with_libyaml(
    std::string_view text, const std::function<bool(std::string_view)>& keep_key = nullptr);
std::optional<std::optional<YamlDocument>> yaml_parse_block_layout(
    std::string_view text, const std::function<bool(std::string_view)>& keep_key = nullptr);

// One node of a parsed document: 32 bytes, its texts and its children in
// storage the document owns (children of a list or map lie next to each
// other, each map value carrying its own key).
struct YamlValue {
    enum class Kind : uint8_t { Other, Integer, Real, String, Boolean, List, Map };
    Kind kind = Kind::Other;
    bool boolean = false;
    uint32_t key_size = 0;  // the key of this value in its map
    uint32_t count = 0;     // Real/String: text length; List/Map: number of children
    const char* key_data = nullptr;
    union {
        int64_t integer = 0;
        const char* text_data;      // Real (as written) and String
        const YamlValue* children;  // List elements, or Map values
    };

    std::string_view text() const {
        return kind == Kind::Real || kind == Kind::String ? std::string_view(text_data, count) : std::string_view();
    }
    std::span<const YamlValue> items() const {
        return kind == Kind::List || kind == Kind::Map ? std::span<const YamlValue>(children, count)
                                                       : std::span<const YamlValue>();
    }
    std::string_view key() const { return {key_data, key_size}; }
    // Map: the string key of each value in `items`.
    std::vector<std::string_view> keys() const;

    // The value under a string key of a map; null when missing or not a map.
    const YamlValue* get(std::string_view key) const;
};

// A parsed document: its root node, which owns every node and text under it.
// Move-only: the nodes point into storage that a copy would not share.
class YamlDocument : public YamlValue {
public:
    YamlDocument() = default;
    YamlDocument(YamlDocument&&) noexcept = default;
    YamlDocument& operator=(YamlDocument&&) noexcept = default;
    YamlDocument(const YamlDocument&) = delete;
    YamlDocument& operator=(const YamlDocument&) = delete;

private:
    friend class YamlTreeBuilder;
    // A vector's move keeps its buffer, so the nodes' pointers stay good.
    std::vector<YamlValue> nodes_;
    std::vector<char> chars_;
};

// Deep equality: the same kind, key and value (a Real's or String's text),
// and equal children in the same order.
bool operator==(const YamlValue& a, const YamlValue& b);

// Chained lookup: null in, null out.
const YamlValue* yaml_get(const YamlValue* value, std::string_view key);

// Value readings (a null pointer is an absent value).
double yaml_number(const YamlValue* value, double fallback);
std::optional<std::string> yaml_string(const YamlValue* value);
bool yaml_bool(const YamlValue* value);

// The reader's steps.
TempoPoint ustx_read_tempo(const YamlValue* element);
ImportedTrack ustx_read_track(const YamlValue* element, size_t index);
PitchPoint ustx_read_pitch_point(const YamlValue* element);
// Never empty. A bracketed phoneme hint is used on an English track only when
// every symbol in it is ARPAbet; otherwise the word before it is read alone.
std::vector<ImportedSylItem> ustx_lyric_syllables(std::string_view lyric, std::string_view language);

// `source` names the file in the refusals of a song it will not import whole.
Result<ImportedSong> import_ustx(std::string_view bytes, std::string_view source = {});
