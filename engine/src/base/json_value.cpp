// Plain values: any JSON text as a tree, on the record reader's tokenizer.
#include <algorithm>

#include "base/json.h"

namespace json {

const Value* Value::find(std::string_view name) const {
    if (kind != Kind::object) return nullptr;
    auto it = std::lower_bound(members.begin(), members.end(), name,
                               [](const auto& m, std::string_view n) { return std::string_view(m.first) < n; });
    if (it == members.end() || it->first != name) return nullptr;
    return &it->second;
}

std::optional<int64_t> Value::as_i64() const {
    if (kind != Kind::number || !integer) return std::nullopt;
    Reader r(text);
    int64_t v = 0;
    if (!r.read_i64(v)) return std::nullopt;
    return v;
}

// Recursion is bounded: every array and object takes one of the reader's
// nesting levels, so at most NESTING_LEVELS - 1 calls are open.
Result<void> read_plain_value(Reader& r, Value& out) {
    out = Value{};
    switch (r.peek()) {
        case Reader::Next::end:
            return r.peek_error("EOF while parsing a value");
        case Reader::Next::null:
            if (auto s = r.read_unit(); !s) return s;
            out.kind = Value::Kind::null;
            return {};
        case Reader::Next::boolean:
            out.kind = Value::Kind::boolean;
            return r.read_bool(out.boolean);
        case Reader::Next::string:
            out.kind = Value::Kind::string;
            return r.read_string(out.text);
        case Reader::Next::number: {
            Reader::Number n;
            if (auto s = r.scan_number(n); !s) return s;
            if (auto s = r.number_to_f64(n, out.number); !s) return s;
            out.kind = Value::Kind::number;
            out.integer = n.integer;
            out.text.assign(n.start, n.end);
            return {};
        }
        case Reader::Next::array: {
            if (auto s = r.begin_array("a sequence"); !s) return s;
            out.kind = Value::Kind::array;
            for (;;) {
                auto more = r.next_element();
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                out.items.emplace_back();
                if (auto s = read_plain_value(r, out.items.back()); !s) return s;
            }
            return r.end_array();
        }
        case Reader::Next::object: {
            if (auto s = r.begin_object("a map"); !s) return s;
            out.kind = Value::Kind::object;
            std::string_view key;
            for (;;) {
                auto more = r.next_key(key);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                out.members.emplace_back(std::string(key), Value{});
                if (auto s = r.read_colon(); !s) return s;
                if (auto s = read_plain_value(r, out.members.back().second); !s) return s;
            }
            // Sort by name; of equal names the last one read stays.
            std::stable_sort(out.members.begin(), out.members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            auto last = std::unique(out.members.rbegin(), out.members.rend(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; });
            out.members.erase(out.members.begin(), last.base());
            return r.end_object();
        }
        case Reader::Next::other:
            break;
    }
    return r.peek_error("expected value");
}

Result<Value> parse_value(std::string_view text) {
    Reader r(text);
    Value v;
    if (auto s = read_plain_value(r, v); !s) return std::unexpected(std::move(s.error()));
    if (auto s = r.finish(); !s) return std::unexpected(std::move(s.error()));
    return v;
}

void write_plain_value(Writer& w, const Value& value) {
    switch (value.kind) {
        case Value::Kind::null:
            w.null();
            break;
        case Value::Kind::boolean:
            w.boolean(value.boolean);
            break;
        case Value::Kind::number:
            if (value.integer && !value.text.empty())
                w.raw(value.text);
            else
                w.number(value.number);
            break;
        case Value::Kind::string:
            w.string(value.text);
            break;
        case Value::Kind::array:
            w.begin_array();
            for (const auto& item : value.items) write_plain_value(w, item);
            w.end_array();
            break;
        case Value::Kind::object:
            w.begin_object();
            for (const auto& [name, member] : value.members) {
                w.key(name);
                write_plain_value(w, member);
            }
            w.end_object();
            break;
    }
}

}  // namespace json
