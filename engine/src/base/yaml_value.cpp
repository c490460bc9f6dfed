// The value tree: lookups, equality and the readings of a value.
#include <algorithm>

#include "base/text.h"
#include "base/yaml.h"

namespace yaml {

// Scans the children in order, so a key written twice yields its first value: with "a: 1" then "a:
// 2", "a" finds 1.
const Value* Value::get(std::string_view key) const {
    if (kind != Kind::Map) return nullptr;
    for (const Value& v : items())
        if (v.key() == key) return &v;
    return nullptr;
}

// Keys come in the order written, repeats included; the views point into text held elsewhere and
// must not outlive it.
std::vector<std::string_view> Value::keys() const {
    std::vector<std::string_view> out;
    if (kind != Kind::Map) return out;
    for (const Value& v : items()) out.push_back(v.key());
    return out;
}

// Passes null through, so lookups chain without a test at each level.
const Value* get(const Value* value, std::string_view key) { return value ? value->get(key) : nullptr; }

// The key counts too: equal values under different keys differ. Kinds are never converted, so 1
// and 1.0 are unequal.
bool operator==(const Value& a, const Value& b) {
    if (a.kind != b.kind || a.key() != b.key()) return false;
    switch (a.kind) {
        case Value::Kind::Boolean:
            return a.boolean == b.boolean;
        case Value::Kind::Integer:
            return a.integer == b.integer;
        case Value::Kind::Real:
        case Value::Kind::String:
            // Reals compare as written: 1.0 and 1.00 differ.
            return a.text() == b.text();
        case Value::Kind::List:
        case Value::Kind::Map:
            // Recurses in order, so {a: 1, b: 2} differs from {b: 2, a: 1}.
            return std::ranges::equal(a.items(), b.items());
        default:
            return true;
    }
}

double number(const Value* v, double fallback) {
    if (!v) return fallback;
    switch (v->kind) {
        case Value::Kind::Integer:
            // Beyond 2^53 the double may be rounded.
            return static_cast<double>(v->integer);
        case Value::Kind::Real:
        case Value::Kind::String:
            // A real carries only its text, so it is converted here; a quoted "12" also reads as
            // 12.
            return text::parse_decimal(text::trim_white_space(v->text()), true).value_or(fallback);
        case Value::Kind::Boolean:
            return v->boolean ? 1.0 : 0.0;
        default:
            return fallback;
    }
}

std::optional<std::string> string(const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind) {
        case Value::Kind::String:
        case Value::Kind::Real:
            // A real keeps its spelling: 1.50 stays "1.50".
            return std::string(v->text());
        case Value::Kind::Integer:
            // Rebuilt from the number, so +007 gives "7".
            return std::to_string(v->integer);
        case Value::Kind::Boolean:
            return std::string(v->boolean ? "true" : "false");
        default:
            return std::nullopt;
    }
}

bool boolean(const Value* v) {
    if (!v) return false;
    switch (v->kind) {
        case Value::Kind::Boolean:
            return v->boolean;
        case Value::Kind::Integer:
            return v->integer != 0;
        // Plain yes and on are typed as strings by the parser, so they are recognised here, in any
        // case.
        case Value::Kind::String: {
            std::string t = text::to_lower(text::trim_white_space(v->text()));
            return t == "1" || t == "on" || t == "yes" || t == "true";
        }
        default:
            // Reals land here too: 1.0 is false, though the integer 1 is true.
            return false;
    }
}

}  // namespace yaml
