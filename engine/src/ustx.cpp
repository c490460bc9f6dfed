/*
 * Builds a tree of YamlValue from libyaml's event stream and reads numbers, strings and flags out
 * of it leniently. The parser keeps a stack of open collections: a finished value is moved into
 * its parent, while unwanted map entries are only counted past. A plain scalar gets its kind once,
 * during parsing; the readers at the end convert between kinds and treat a null pointer as a
 * missing value, so lookups can be chained without checks.
 */
#include "ustx.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <yaml.h>

#include <fmt/format.h>

#include "numeric.h"
#include "phonemes.h"
#include "text.h"

// ---------------------------------------------------------------- YAML layer

const YamlValue* YamlValue::get(std::string_view key) const {
    // keys[i] belongs to items[i]. With duplicate keys the first one wins. The returned pointer
    // points into this map and lasts only as long as its items stay in place.
    if (kind != Kind::Map) return nullptr;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

const YamlValue* yaml_get(const YamlValue* value, std::string_view key) {
    return value ? value->get(key) : nullptr;
}

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The core schema's float form: [-+]? ( .digits | digits[.digits*] ) ([eE][-+]?digits)?
bool is_core_float(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    }
    // At least one digit is needed on either side of the point: "1." and ".5" pass, while "." and
    // "e5" stay strings.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // all_digits refuses an empty rest, so "1e" and "1e+" are not numbers.
        if (!all_digits(s.substr(i))) return false;
        return true;
    }
    return i == s.size();
}

// Picks the kind of an unquoted scalar by trying null, boolean, integer and real in that order;
// whatever is left is a string. The real keeps its source text and is converted only when
// yaml_number asks for it.
YamlValue plain_scalar(std::string_view s) {
    YamlValue v;
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return v;
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
        v.kind = YamlValue::Kind::Boolean;
        v.boolean = s[0] == 't' || s[0] == 'T';
        return v;
    }
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (all_digits(body)) {
        int64_t n = 0;
        // from_chars accepts a leading minus but no plus, so the plus is cut off here.
        std::string_view digits = s[0] == '+' ? s.substr(1) : s;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            v.kind = YamlValue::Kind::Integer;
            v.integer = n;
            return v;
        }
        v.kind = YamlValue::Kind::Real;  // beyond 64 bits: a real that keeps its digits
        v.text = std::string(s);
        return v;
    }
    // Infinity is matched without its sign, but not-a-number with it, so "-.inf" is a real and
    // "-.nan" a string.
    if (is_core_float(s) || body == ".inf" || body == ".Inf" || body == ".INF" || s == ".nan" || s == ".NaN" ||
        s == ".NAN") {
        v.kind = YamlValue::Kind::Real;
        v.text = std::string(s);
        return v;
    }
    v.kind = YamlValue::Kind::String;
    v.text = std::string(s);
    return v;
}

// Quoting or an explicit string tag switches off the guessing: 12 becomes an integer, "12" in
// quotes stays a string. Other tags have no effect.
YamlValue scalar_value(const yaml_event_t& e) {
    std::string_view s(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    const char* tag = reinterpret_cast<const char*>(e.data.scalar.tag);
    bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    bool str_tag = tag && std::string_view(tag) == "tag:yaml.org,2002:str";
    if (plain && !str_tag) return plain_scalar(s);
    YamlValue v;
    v.kind = YamlValue::Kind::String;
    v.text = std::string(s);
    return v;
}

// libyaml counts lines and columns from zero, hence the + 1. The context, when there is one, tells
// where the surrounding construct began.
std::string yaml_error_text(const yaml_parser_t& p) {
    std::string problem = p.problem ? p.problem : "the text is not YAML";
    std::string out;
    if (p.context) out = fmt::format("{} at line {}, column {}: ", p.context, p.context_mark.line + 1, p.context_mark.column + 1);
    out += fmt::format("{} at line {}, column {}", problem, p.problem_mark.line + 1, p.problem_mark.column + 1);
    return out;
}

// One collection that is still open. For a map, `key` holds the latest key until its value is
// complete, which may be many events later.
struct Frame {
    YamlValue value;
    bool expect_key = true;  // maps: the next event is a key
    bool skip_value = false; // maps: the value after this key is not built
    std::string key;
};

// Ties the libyaml parser to a scope, so every early return in yaml_parse releases it.
struct Parser {
    yaml_parser_t p;
    Parser() { yaml_parser_initialize(&p); }
    ~Parser() { yaml_parser_delete(&p); }
};

struct Event {
    yaml_event_t e;
    // Set only after a successful parse call, so the destructor does not free an event that was
    // never filled.
    bool live = false;
    ~Event() {
        if (live) yaml_event_delete(&e);
    }
};

}  // namespace

// Pulls events in a loop instead of recursing, so nesting uses the heap rather than the call
// stack. Only the first document is built, but later ones are still parsed, and a syntax error in
// them fails the call. A stream without documents gives an empty optional. An empty `keep_key`
// keeps every string key; otherwise it is asked at every map level that is built.
Result<std::optional<YamlValue>> yaml_parse(std::string_view text, const std::function<bool(std::string_view)>& keep_key) {
    Parser parser;
    yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::optional<YamlValue> first;
    std::vector<Frame> stack;
    size_t documents = 0;
    size_t skip_depth = 0;  // > 0 while inside a subtree that is not built

    // Hands a finished value to the collection it belongs to.
    auto add_value = [&](YamlValue&& v) {
        if (stack.empty()) {
            if (documents == 1) first = std::move(v);
            return;
        }
        Frame& top = stack.back();
        // The key is stored together with its value, never earlier, which keeps keys and items the
        // same length.
        if (top.value.kind == YamlValue::Kind::Map) {
            top.value.keys.push_back(std::move(top.key));
            top.key.clear();
            top.expect_key = true;
        }
        top.value.items.push_back(std::move(v));
    };
    // True when the value now starting is not built (a skipped value or a
    // complex key); updates the map frame for what follows it.
    auto skipping_here = [&](bool is_scalar, const YamlValue* scalar) {
        if (documents != 1) return true;
        if (stack.empty()) return false;
        Frame& top = stack.back();
        if (top.value.kind != YamlValue::Kind::Map) return false;
        // For {a: 1, 2: b}, "a" is stored and 1 passes through to add_value. The key 2 is an
        // integer, not a string, so it sets skip_value and b is dropped; expect_key then turns
        // true again for the next pair.
        if (top.expect_key) {
            top.expect_key = false;
            bool string_key = is_scalar && scalar && scalar->kind == YamlValue::Kind::String;
            top.skip_value = !string_key || (keep_key && !keep_key(scalar->text));
            if (string_key) top.key = scalar->text;
            return true;  // a key is never a value of its own
        }
        if (top.skip_value) {
            top.expect_key = true;
            return true;
        }
        return false;
    };

    for (;;) {
        Event ev;
        if (!yaml_parser_parse(&parser.p, &ev.e)) return fail(yaml_error_text(parser.p));
        ev.live = true;
        const yaml_event_t& e = ev.e;
        switch (e.type) {
            case YAML_STREAM_END_EVENT:
                return first;
            case YAML_DOCUMENT_START_EVENT:
                ++documents;
                break;
            case YAML_SCALAR_EVENT:
            case YAML_ALIAS_EVENT: {
                if (skip_depth > 0) break;
                // Aliases are not resolved; one used as a value becomes a default YamlValue, and
                // one used as a key drops its entry.
                YamlValue v = e.type == YAML_SCALAR_EVENT ? scalar_value(e) : YamlValue{};
                if (skipping_here(true, &v)) break;
                add_value(std::move(v));
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                // Built and skipped levels together make the real depth, so the limit also holds
                // inside subtrees that are thrown away.
                if (stack.size() + skip_depth >= YAML_MAX_DEPTH)
                    return fail(fmt::format("nesting deeper than {} levels at line {}", YAML_MAX_DEPTH,
                                            e.start_mark.line + 1));
                // The order of the test matters: inside a skipped subtree skipping_here must not
                // run, as it would flip the key/value state of the map frame outside it.
                if (skip_depth > 0 || skipping_here(false, nullptr)) {
                    ++skip_depth;
                    break;
                }
                Frame f;
                f.value.kind = e.type == YAML_SEQUENCE_START_EVENT ? YamlValue::Kind::List : YamlValue::Kind::Map;
                stack.push_back(std::move(f));
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // Each start inside a skipped subtree added one, so zero is reached exactly at the
                // end of its outermost collection.
                if (skip_depth > 0) {
                    --skip_depth;
                    break;
                }
                if (stack.empty()) break;
                // The value is moved out before the pop destroys its frame; add_value then finds
                // the parent on top, or an empty stack for the root.
                YamlValue v = std::move(stack.back().value);
                stack.pop_back();
                add_value(std::move(v));
                break;
            }
            default:
                break;
        }
    }
}

// Quoted numbers count too, so "120" in quotes gives 120. Text that does not parse, nulls, lists
// and maps give the fallback.
double yaml_number(const YamlValue* v, double fallback) {
    if (!v) return fallback;
    switch (v->kind) {
        case YamlValue::Kind::Integer:
            return static_cast<double>(v->integer);
        case YamlValue::Kind::Real:
        case YamlValue::Kind::String:
            return parse_decimal(text::trim_white_space(v->text), true).value_or(fallback);
        case YamlValue::Kind::Boolean:
            return v->boolean ? 1.0 : 0.0;
        default:
            return fallback;
    }
}

// A real comes back as written (1.50 stays "1.50"), but an integer is printed anew, so 007 gives
// "7", and True gives "true".
std::optional<std::string> yaml_string(const YamlValue* v) {
    if (!v) return std::nullopt;
    switch (v->kind) {
        case YamlValue::Kind::String:
        case YamlValue::Kind::Real:
            return v->text;
        case YamlValue::Kind::Integer:
            return std::to_string(v->integer);
        case YamlValue::Kind::Boolean:
            return std::string(v->boolean ? "true" : "false");
        default:
            return std::nullopt;
    }
}

bool yaml_bool(const YamlValue* v) {
    if (!v) return false;
    switch (v->kind) {
        case YamlValue::Kind::Boolean:
            return v->boolean;
        case YamlValue::Kind::Integer:
            return v->integer != 0;
        // "on" and "yes" arrive as strings, because plain_scalar takes only the true/false
        // spellings as booleans. A real such as 1.0 falls to the default and counts as false.
        case YamlValue::Kind::String: {
            std::string t = text::to_lower(text::trim_white_space(v->text));
            return t == "1" || t == "on" || t == "yes" || t == "true";
        }
        default:
            return false;
    }
}

