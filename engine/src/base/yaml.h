// The YAML layer under the .ustx song reader.
//
// It turns parse events (libyaml's, or for the block layout song files are
// written in those of a quicker reader, see below) into our own value tree:
// plain scalars typed by the YAML 1.2 core rules we need (true/false, decimal
// integers, other numbers as reals that keep their text, null), quoted and
// block scalars as strings, aliases kept unexpanded (they read as "other"),
// nesting limited to MAX_DEPTH levels. Every document of the stream is parsed
// to its end, so a broken later document still fails; only the first one is
// kept. A failure is libyaml's description with its lines and columns,
// "nesting deeper than 64 levels at line {}" or "the text is longer than 4 GiB".
//
//     Result<std::optional<yaml::Document>> doc = yaml::parse(text);
//     double bpm = yaml::number(yaml::get(&**doc, "bpm"), 120.0);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace yaml {

inline constexpr size_t MAX_DEPTH = 64;

class Document;
// Parses `text`; the first document, or none when the stream holds no document.
// With `keep_key`, map entries whose key it rejects are not built (they are
// still parsed): a reader builds only what it reads.
Result<std::optional<Document>> parse(std::string_view text,
                                      const std::function<bool(std::string_view)>& keep_key = nullptr);

// The two parsers behind `parse`, which gives the same tree and the same
// errors as libyaml alone. The quick one reads the block layout that song
// files are written in (block maps and lists, one-line plain and quoted
// scalars and flow collections) and gives up, with no result, on any other
// text; libyaml then reads it.
Result<std::optional<Document>> parse_with_libyaml(std::string_view text,
                                                   const std::function<bool(std::string_view)>& keep_key = nullptr);
std::optional<std::optional<Document>> parse_block_layout(
    std::string_view text, const std::function<bool(std::string_view)>& keep_key = nullptr);

// One node of a parsed document: 32 bytes, its texts and its children in
// storage the document owns (children of a list or map lie next to each
// other, each map value carrying its own key).
struct Value {
    enum class Kind : uint8_t { Other, Integer, Real, String, Boolean, List, Map };
    Kind kind = Kind::Other;
    bool boolean = false;
    uint32_t key_size = 0;  // the key of this value in its map
    uint32_t count = 0;     // Real/String: text length; List/Map: number of children
    const char* key_data = nullptr;
    union {
        int64_t integer = 0;
        const char* text_data;  // Real (as written) and String
        const Value* children;  // List elements, or Map values
    };

    std::string_view text() const {
        return kind == Kind::Real || kind == Kind::String ? std::string_view(text_data, count) : std::string_view();
    }
    std::span<const Value> items() const {
        return kind == Kind::List || kind == Kind::Map ? std::span<const Value>(children, count)
                                                       : std::span<const Value>();
    }
    std::string_view key() const { return {key_data, key_size}; }
    // Map: the string key of each value in `items`.
    std::vector<std::string_view> keys() const;

    // The value under a string key of a map; null when missing or not a map.
    const Value* get(std::string_view key) const;
};

// A parsed document: its root node, which owns every node and text under it.
// Move-only: the nodes point into storage that a copy would not share.
class Document : public Value {
public:
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

private:
    friend class TreeBuilder;
    // A vector's move keeps its buffer, so the nodes' pointers stay good.
    std::vector<Value> nodes_;
    std::vector<char> chars_;
};

// Deep equality: the same kind, key and value (a Real's or String's text),
// and equal children in the same order.
bool operator==(const Value& a, const Value& b);

// Chained lookup: null in, null out.
const Value* get(const Value* value, std::string_view key);

// Value readings (a null pointer is an absent value).
// A number: an Integer, a Real or a String that parses as a decimal (white
// space around it, inf and nan allowed), a Boolean as 1 or 0; else `fallback`.
double number(const Value* value, double fallback);
// A String's or Real's text, an Integer's digits, "true" or "false"; none for
// other kinds.
std::optional<std::string> string(const Value* value);
// A Boolean, an Integer other than 0, or a String "1", "on", "yes" or "true"
// (any case, white space around it); false otherwise.
bool boolean(const Value* value);

}  // namespace yaml
