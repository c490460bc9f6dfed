// The two parsers, libyaml's events and the quick reader of the block layout
// song files are written in, and the tree builder they share.
#include <fmt/format.h>
#include <yaml.h>

#include <array>
#include <charconv>
#include <cstring>

#include "base/text.h"
#include "base/yaml.h"

namespace yaml {

namespace {

// The core schema's float form: [-+]? ( .digits | digits[.digits*] ) ([eE][-+]?digits)?
bool is_core_float(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!text::is_ascii_digits(s.substr(i))) return false;
        return true;
    }
    return i == s.size();
}

// A plain scalar that starts with a letter other than those of null, true
// and false, or with a byte outside ASCII, types as a string: every other
// form starts with a digit, a sign, '.' or '~'.
bool is_plain_word_start(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    return letter && c != 'n' && c != 'N' && c != 't' && c != 'T' && c != 'f' && c != 'F';
}

// The typed value of a plain scalar; a Real or String keeps no text here,
// the caller stores it.
Value plain_scalar(std::string_view s) {
    Value v;
    if (s.empty()) return v;
    if (is_plain_word_start(s[0])) {
        v.kind = Value::Kind::String;
        return v;
    }
    // Null and the booleans begin with one of these letters or '~', numbers
    // never do: any other text that starts so is a string.
    const char c = s[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '~') {
        if (s == "~" || s == "null" || s == "Null" || s == "NULL") return v;
        if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
            v.kind = Value::Kind::Boolean;
            v.boolean = c == 't' || c == 'T';
            return v;
        }
        v.kind = Value::Kind::String;
        return v;
    }
    // Decimal integers of up to 18 digits, the commonest values, cannot
    // overflow: read here without the general forms' tests.
    const size_t sign = s[0] == '+' || s[0] == '-' ? 1 : 0;
    if (s.size() > sign && s.size() - sign <= 18) {
        int64_t n = 0;
        size_t i = sign;
        for (; i < s.size() && text::is_ascii_digit(s[i]); ++i) n = n * 10 + (s[i] - '0');
        if (i == s.size()) {
            v.kind = Value::Kind::Integer;
            v.integer = s[0] == '-' ? -n : n;
            return v;
        }
    }
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (text::is_ascii_digits(body)) {
        int64_t n = 0;
        std::string_view digits = s[0] == '+' ? s.substr(1) : s;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            v.kind = Value::Kind::Integer;
            v.integer = n;
            return v;
        }
        v.kind = Value::Kind::Real;  // beyond 64 bits: a real that keeps its digits
        return v;
    }
    if (is_core_float(s) || body == ".inf" || body == ".Inf" || body == ".INF" || s == ".nan" || s == ".NaN" ||
        s == ".NAN") {
        v.kind = Value::Kind::Real;
        return v;
    }
    v.kind = Value::Kind::String;
    return v;
}

// The kind a plain scalar types as, without keeping its text: keys are
// looked at millions of times and almost all are plain words.
Value::Kind plain_scalar_kind(std::string_view s) {
    if (s.empty()) return Value::Kind::Other;
    const char c = s[0];
    const bool may_be_other = c == '~' || c == 'n' || c == 'N' || c == 't' || c == 'T' || c == 'f' || c == 'F' ||
                              c == '+' || c == '-' || c == '.' || text::is_ascii_digit(c);
    if (!may_be_other) return Value::Kind::String;
    return plain_scalar(s).kind;
}

// While a document is built its nodes and texts grow in vectors that may move:
// texts and children are held as offsets, made pointers once it is whole.
uint64_t held_offset(const char* p) { return reinterpret_cast<uintptr_t>(p); }
const char* holding_offset(size_t off) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(off)); }

// Appends `s` to the texts; its offset there.
size_t hold_text(std::vector<char>& chars, std::string_view s) {
    const size_t off = chars.size();
    chars.resize(off + s.size());
    if (!s.empty()) std::memcpy(chars.data() + off, s.data(), s.size());
    return off;
}

std::string error_text(const yaml_parser_t& p) {
    std::string problem = p.problem ? p.problem : "the text is not YAML";
    std::string out;
    if (p.context)
        out = fmt::format("{} at line {}, column {}: ", p.context, p.context_mark.line + 1, p.context_mark.column + 1);
    out += fmt::format("{} at line {}, column {}", problem, p.problem_mark.line + 1, p.problem_mark.column + 1);
    return out;
}

// An open list or map. Its finished values wait at the end of one shared
// list until it closes, when they move to the document's nodes side by side.
struct Frame {
    Value::Kind kind = Value::Kind::List;
    size_t first_value = 0;   // index of its first value in the shared list
    bool expect_key = true;   // maps: the next event is a key
    bool skip_value = false;  // maps: the value after this key is not built
    size_t key_offset = 0;    // maps: the key of the value now read, in the texts
    uint32_t key_size = 0;
};

}  // namespace

// Builds the value tree from a stream of parse events, whichever parser reads
// the text: the one for the common block layout below, or libyaml.
class TreeBuilder {
public:
    explicit TreeBuilder(const std::function<bool(std::string_view)>& keep_key) : keep_key_(keep_key) {}

    void document_start() { ++documents_; }

    // `plain`: written without quotes; `str_tag`: tagged as a string.
    void scalar(std::string_view s, bool plain, bool str_tag) {
        if (skip_depth_ > 0) return;
        if (documents_ == 1 && !stack_.empty() && stack_.back().kind == Value::Kind::Map && stack_.back().expect_key) {
            // Only scalars that type as strings are keys a lookup can find.
            const bool string_key = !plain || str_tag || plain_scalar_kind(s) == Value::Kind::String;
            skipping_here(string_key ? &s : nullptr);
            return;
        }
        if (skipping_here(nullptr)) return;
        Value v;
        if (plain && !str_tag)
            v = plain_scalar(s);
        else
            v.kind = Value::Kind::String;
        if (v.kind == Value::Kind::Real || v.kind == Value::Kind::String) {
            v.text_data = holding_offset(hold_text(chars_, s));
            v.count = static_cast<uint32_t>(s.size());
        }
        add_value(std::move(v));
    }

    // An alias: kept unexpanded, it reads as "other" and is no key.
    void alias() {
        if (skip_depth_ > 0) return;
        if (skipping_here(nullptr)) return;
        add_value(Value{});
    }

    // False when the collection would nest deeper than MAX_DEPTH.
    bool start(Value::Kind kind) {
        if (stack_.size() + skip_depth_ >= MAX_DEPTH) return false;
        if (skip_depth_ > 0 || skipping_here(nullptr)) {
            ++skip_depth_;
            return true;
        }
        Frame f;
        f.kind = kind;
        f.first_value = waiting_.size();
        stack_.push_back(f);
        return true;
    }

    void end() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return;
        }
        if (stack_.empty()) return;
        const Frame& f = stack_.back();
        Value v;
        v.kind = f.kind;
        v.integer = static_cast<int64_t>(nodes_.size());  // its children's offset until settled
        v.count = static_cast<uint32_t>(waiting_.size() - f.first_value);
        nodes_.insert(nodes_.end(), waiting_.begin() + static_cast<ptrdiff_t>(f.first_value), waiting_.end());
        waiting_.resize(f.first_value);
        stack_.pop_back();
        add_value(std::move(v));
    }

    // At the stream's end: the first document, or none.
    std::optional<Document> finish() {
        if (!first_) return std::nullopt;
        Document doc;
        doc.nodes_ = std::move(nodes_);
        doc.chars_ = std::move(chars_);
        const char* const text_base = doc.chars_.data();
        const Value* const node_base = doc.nodes_.data();
        auto settle = [&](Value& v) {
            v.key_data = text_base + held_offset(v.key_data);
            if (v.kind == Value::Kind::Real || v.kind == Value::Kind::String)
                v.text_data = text_base + held_offset(v.text_data);
            else if (v.kind == Value::Kind::List || v.kind == Value::Kind::Map)
                v.children = node_base + static_cast<uint64_t>(v.integer);
        };
        for (Value& v : doc.nodes_) settle(v);
        settle(*first_);
        static_cast<Value&>(doc) = *first_;
        return std::optional<Document>(std::move(doc));
    }

private:
    // Hands a finished value to the collection it belongs to.
    void add_value(Value&& v) {
        if (stack_.empty()) {
            if (documents_ == 1) first_ = v;
            return;
        }
        Frame& top = stack_.back();
        if (top.kind == Value::Kind::Map) {
            v.key_data = holding_offset(top.key_offset);
            v.key_size = top.key_size;
            top.expect_key = true;
        }
        waiting_.push_back(v);
    }

    // True when the value now starting is not built (a map key, a skipped
    // value, or anything in a later document); updates the map frame for what
    // follows it. `key_text` is the scalar's text when it may serve as a key.
    bool skipping_here(const std::string_view* key_text) {
        if (documents_ != 1) return true;
        if (stack_.empty()) return false;
        Frame& top = stack_.back();
        if (top.kind != Value::Kind::Map) return false;
        if (top.expect_key) {
            top.expect_key = false;
            top.skip_value = !key_text || (keep_key_ && !keep_key_(*key_text));
            if (!top.skip_value) {
                top.key_offset = hold_text(chars_, *key_text);
                top.key_size = static_cast<uint32_t>(key_text->size());
            }
            return true;  // a key is never a value of its own
        }
        if (top.skip_value) {
            top.expect_key = true;
            return true;
        }
        return false;
    }

    const std::function<bool(std::string_view)>& keep_key_;
    std::optional<Value> first_;
    std::vector<Frame> stack_;
    std::vector<Value> waiting_;
    std::vector<Value> nodes_;
    std::vector<char> chars_;
    size_t documents_ = 0;
    size_t skip_depth_ = 0;  // > 0 while inside a subtree that is not built
};

namespace {

struct Parser {
    yaml_parser_t p;
    Parser() { yaml_parser_initialize(&p); }
    ~Parser() { yaml_parser_delete(&p); }
};

struct Event {
    yaml_event_t e;
    bool live = false;
    ~Event() {
        if (live) yaml_event_delete(&e);
    }
};

// ------------------------------------------------ the common block layout
//
// Song files are written in one narrow style: block maps and lists nested by
// indentation, plain one-line scalars, one-line flow maps and lists of plain
// scalars, now and then a quoted scalar. This reader parses that style into
// the same events as libyaml, with no allocation per token. Whatever lies
// outside it (tabs, CR other than in CR LF, document markers, anchors, aliases, tags, block
// scalars, complex keys, multi-line scalars or flow collections, escapes other than \\ \" \n \t \r,
// any text libyaml would refuse) makes it give up, and libyaml parses the
// text instead: every error, and everything unusual, comes from libyaml.

// Every byte is one libyaml reads as printable and no line break other than
// LF or CR LF: ASCII from space to '~', LF, CR before LF, and well-formed UTF-8 of U+00A0 to U+D7FF,
// U+E000 to U+FFFD and U+10000 up, leaving out U+2028, U+2029 (line breaks
// to libyaml) and U+FEFF.
bool block_layout_bytes(std::string_view t) {
    const auto* s = reinterpret_cast<const unsigned char*>(t.data());
    const size_t n = t.size();
    constexpr uint64_t ONES = 0x0101010101010101, HIGH = 0x8080808080808080, LOW7 = 0x7F7F7F7F7F7F7F7F;
    // Per byte of w without its high bit: 0x80 where the byte is not zero.
    auto nonzero = [](uint64_t w) { return (((w & LOW7) + LOW7) | w) & HIGH; };
    for (size_t i = 0; i < n;) {
        // Eight ASCII bytes at a time: each from ' ' to '~', or LF; a CR is
        // looked at on its own.
        if (n - i >= 8) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & HIGH) == 0) {
                const uint64_t at_least_space = (w + 0x60 * ONES) & HIGH;
                const uint64_t line_feed = ~nonzero(w ^ (0x0A * ONES)) & HIGH;
                const uint64_t carriage_return = ~nonzero(w ^ (0x0D * ONES)) & HIGH;
                const uint64_t del = ~nonzero(w ^ (0x7F * ONES)) & HIGH;
                if (((~at_least_space & ~line_feed & ~carriage_return & HIGH) | del) != 0) return false;
                if (carriage_return == 0) {
                    i += 8;
                    continue;
                }
            }
        }
        const unsigned char c = s[i];
        if ((c >= 0x20 && c < 0x7F) || c == '\n') {
            ++i;
            continue;
        }
        // CR only in CR LF, one line break to libyaml as to us.
        if (c == '\r') {
            if (n - i < 2 || s[i + 1] != '\n') return false;
            i += 2;
            continue;
        }
        const size_t start = i;
        const char32_t cp = text::next_code_point(t, i);
        const bool invalid = cp == text::REPLACEMENT && t.substr(start, i - start) != "\xEF\xBF\xBD";
        if (invalid || cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF)
            return false;
    }
    return true;
}

bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The bytes a plain scalar in a flow collection stops at, or looks at twice.
constexpr std::array<bool, 256> FLOW_PLAIN_STOPS = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : std::string_view(",[]{}: ")) stops[c] = true;
    return stops;
}();

class BlockLayoutReader {
public:
    BlockLayoutReader(std::string_view text, TreeBuilder& out) : text_(text), out_(out) {}

    // False when the text is not in the layout: nothing it built is of use.
    bool read() {
        if (!block_layout_bytes(text_)) return false;
        const char* s = text_.data();
        const char* const e = s + text_.size();
        bool document = false;
        while (s < e) {
            const char* next = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(e - s)));
            next = next ? next + 1 : e;
            // The line's end, before LF or CR LF (the bytes hold no other CR).
            const char* eol = next;
            if (eol > s && eol[-1] == '\n') --eol;
            if (eol > s && eol[-1] == '\r') --eol;
            const char* q = s;
            while (q < eol && *q == ' ') ++q;
            if (q < eol && *q != '#') {
                const size_t col = static_cast<size_t>(q - s);
                // Document markers and directives.
                if (col == 0 &&
                    (*q == '%' || (eol - q >= 3 && (std::memcmp(q, "---", 3) == 0 || std::memcmp(q, "...", 3) == 0))))
                    return false;
                if (!document) {
                    out_.document_start();
                    document = true;
                }
                if (!line(col, q, eol)) return false;
            }
            s = next;
        }
        if (!document) return true;
        if (pending_) out_.scalar({}, true, false);
        while (!blocks_.empty()) close_block();
        return true;
    }

private:
    struct Block {
        size_t indent;
        bool map;
        bool indentless;  // a list at its map's own indent, under a key
    };

    bool open_block(bool map, size_t indent, bool indentless = false) {
        if (!out_.start(map ? Value::Kind::Map : Value::Kind::List)) return false;
        blocks_.push_back({indent, map, indentless});
        return true;
    }
    void close_block() {
        blocks_.pop_back();
        out_.end();
    }

    // One line with content at column `col` (q), ending at eol.
    bool line(size_t col, const char* q, const char* eol) {
        const bool entry = *q == '-' && (q + 1 == eol || q[1] == ' ');
        if (blocks_.empty()) {
            if (root_done_) return false;
            root_done_ = true;
            if (!open_block(!entry, col)) return false;
        } else if (pending_) {
            // The value of the key on a line before.
            pending_ = false;
            const size_t indent = blocks_.back().indent;
            if (col > indent) {
                if (!open_block(!entry, col)) return false;
            } else if (col == indent && entry) {
                if (!open_block(false, col, true)) return false;
            } else {
                out_.scalar({}, true, false);
                if (!close_to(col, entry)) return false;
            }
        } else if (!close_to(col, entry)) {
            return false;
        }
        const Block& top = blocks_.back();
        if (top.map) return !entry && map_line(q, eol);
        return entry && entry_line(col, q, eol);
    }

    // Closes the blocks that end before a line at `col`; false when the line
    // fits none of the blocks left.
    bool close_to(size_t col, bool entry) {
        while (!blocks_.empty()) {
            const Block& top = blocks_.back();
            if (col > top.indent) return false;
            if (col == top.indent && (!top.indentless || entry)) return true;
            close_block();
        }
        return false;
    }

    enum class Stop { End, Comment, Colon };

    // A plain scalar in block context from r: stops before " #", before ':'
    // followed by a blank or the line's end, or at the line's end. False on a
    // ':' inside it.
    static bool scan_block_plain(const char*& r, const char* eol, Stop& stop) {
        for (; r < eol; ++r) {
            const char c = *r;
            if (c == ':') {
                if (r + 1 == eol || r[1] == ' ') {
                    stop = Stop::Colon;
                    return true;
                }
                return false;
            }
            if (c == ' ' && r + 1 < eol && r[1] == '#') {
                stop = Stop::Comment;
                return true;
            }
        }
        stop = Stop::End;
        return true;
    }

    // May a plain scalar start at r?
    static bool plain_start(const char* r, const char* eol) {
        switch (*r) {
            case '-':
                return r + 1 < eol && r[1] != ' ' && !is_flow_indicator(r[1]);
            case '?':
            case ':':
            case ',':
            case '[':
            case ']':
            case '{':
            case '}':
            case '#':
            case '&':
            case '*':
            case '!':
            case '|':
            case '>':
            case '\'':
            case '"':
            case '%':
            case '@':
            case '`':
            case ' ':
                return false;
            default:
                return true;
        }
    }

    static std::string_view trimmed(const char* a, const char* b) {
        while (b > a && b[-1] == ' ') --b;
        return {a, static_cast<size_t>(b - a)};
    }

    static void skip_spaces(const char*& r, const char* eol) {
        while (r < eol && *r == ' ') ++r;
    }

    // After a value: blanks, and a comment after at least one blank.
    static bool line_rest(const char* r, const char* eol) {
        const char* a = r;
        skip_spaces(r, eol);
        return r == eol || (r > a && *r == '#');
    }

    // Simple keys longer than this are left to libyaml, which bounds them.
    static constexpr size_t LONGEST_KEY = 512;

    // "key: value" or "key:" at the top map's indent.
    bool map_line(const char* q, const char* eol) {
        if (!plain_start(q, eol)) return false;
        const char* r = q;
        Stop stop;
        if (!scan_block_plain(r, eol, stop) || stop != Stop::Colon) return false;
        const std::string_view key = trimmed(q, r);
        if (key.size() > LONGEST_KEY) return false;
        out_.scalar(key, true, false);
        ++r;  // ':'
        skip_spaces(r, eol);
        if (r == eol || *r == '#') {
            pending_ = true;
            return true;
        }
        return block_value(r, eol);
    }

    // "- value" or "- key: value" at the top list's indent.
    bool entry_line(size_t col, const char* q, const char* eol) {
        const char* r = q + 1;
        skip_spaces(r, eol);
        if (r == eol || *r == '#' || (*r == '-' && (r + 1 == eol || r[1] == ' '))) return false;
        if (plain_start(r, eol)) {
            const char* k = r;
            Stop stop;
            if (!scan_block_plain(k, eol, stop)) return false;
            if (stop == Stop::Colon) {
                // A map that starts on the entry's line, indented to its first key.
                if (!open_block(true, col + static_cast<size_t>(r - q))) return false;
                return map_line(r, eol);
            }
        }
        return block_value(r, eol);
    }

    // A value that starts at r on its key's or entry's line.
    bool block_value(const char* r, const char* eol) {
        if (*r == '[' || *r == '{') return flow(r, eol, 0) && line_rest(r, eol);
        if (*r == '\'' || *r == '"') return quoted(r, eol) && line_rest(r, eol);
        if (!plain_start(r, eol)) return false;
        const char* a = r;
        Stop stop;
        if (!scan_block_plain(r, eol, stop) || stop == Stop::Colon) return false;
        out_.scalar(trimmed(a, r), true, false);
        return true;
    }

    // A quoted scalar that closes on its line; r moves past it.
    bool quoted(const char*& r, const char* eol) {
        const char quote = *r++;
        const char* a = r;
        bool escaped = false;  // a doubled ' or a backslash escape
        for (;; ++r) {
            if (r == eol) return false;
            if (quote == '"' && *r == '\\') {
                if (r + 1 == eol || !double_quoted_escape(r[1])) return false;
                escaped = true;
                ++r;
                continue;
            }
            if (*r == quote) {
                if (quote == '\'' && r + 1 < eol && r[1] == '\'') {
                    escaped = true;
                    ++r;
                    continue;
                }
                break;
            }
        }
        std::string_view s(a, static_cast<size_t>(r - a));
        ++r;
        if (!escaped) {
            out_.scalar(s, false, false);
            return true;
        }
        scratch_.clear();
        for (size_t i = 0; i < s.size(); ++i) {
            if (quote == '\'') {
                scratch_.push_back(s[i]);
                if (s[i] == '\'') ++i;  // '' stands for '
            } else {
                scratch_.push_back(s[i] == '\\' ? double_quoted_escape(s[++i]) : s[i]);
            }
        }
        out_.scalar(scratch_, false, false);
        return true;
    }

    // The character a backslash and `c` stand for in double quotes, of the
    // escapes read here (others are left to libyaml); 0 for none of them.
    static char double_quoted_escape(char c) {
        switch (c) {
            case '\\':
                return '\\';
            case '"':
                return '"';
            case 'n':
                return '\n';
            case 't':
                return '\t';
            case 'r':
                return '\r';
            default:
                return 0;
        }
    }

    // A plain scalar in a flow collection: it ends before ',', a bracket, a
    // brace, ':' or " #", trailing blanks left out.
    bool flow_plain(const char*& r, const char* eol) {
        if (!plain_start(r, eol)) return false;
        const char* a = r;
        for (;;) {
            while (r < eol && !FLOW_PLAIN_STOPS[static_cast<unsigned char>(*r)]) ++r;
            if (r == eol || *r != ' ' || (r + 1 < eol && r[1] == '#')) break;
            ++r;  // a blank inside the scalar
        }
        const std::string_view s = trimmed(a, r);
        if (s.size() > LONGEST_KEY) return false;
        out_.scalar(s, true, false);
        skip_spaces(r, eol);
        return true;
    }

    bool flow_value(const char*& r, const char* eol, size_t depth) {
        if (r == eol) return false;
        if (*r == '[' || *r == '{') return flow(r, eol, depth + 1);
        if (*r == '\'' || *r == '"') return quoted(r, eol);
        return flow_plain(r, eol);
    }

    // A flow map or list that closes on its line; r moves past it.
    bool flow(const char*& r, const char* eol, size_t depth) {
        if (depth >= MAX_DEPTH) return false;
        const bool map = *r == '{';
        const char close = map ? '}' : ']';
        if (!out_.start(map ? Value::Kind::Map : Value::Kind::List)) return false;
        ++r;
        skip_spaces(r, eol);
        if (r < eol && *r == close) {
            ++r;
            out_.end();
            return true;
        }
        for (;;) {
            if (map) {
                if (r == eol || !flow_plain(r, eol)) return false;
                if (eol - r < 2 || r[0] != ':' || r[1] != ' ') return false;
                r += 2;
                skip_spaces(r, eol);
            }
            if (!flow_value(r, eol, depth)) return false;
            skip_spaces(r, eol);
            if (r == eol) return false;
            if (*r == close) {
                ++r;
                out_.end();
                return true;
            }
            if (*r != ',') return false;
            ++r;
            skip_spaces(r, eol);
            if (r == eol || *r == close) return false;
        }
    }

    std::string_view text_;
    TreeBuilder& out_;
    std::vector<Block> blocks_;
    bool pending_ = false;    // the last key read has its value on a later line
    bool root_done_ = false;  // the document's root has been opened
    std::string scratch_;
};

}  // namespace

Result<std::optional<Document>> parse_with_libyaml(std::string_view text,
                                                   const std::function<bool(std::string_view)>& keep_key) {
    // Offsets and counts are 32 bits wide; no text longer than that is read.
    if (text.size() > UINT32_MAX) return fail("the text is longer than 4 GiB");
    Parser parser;
    yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    TreeBuilder tree(keep_key);
    for (;;) {
        Event ev;
        if (!yaml_parser_parse(&parser.p, &ev.e)) return fail(error_text(parser.p));
        ev.live = true;
        const yaml_event_t& e = ev.e;
        switch (e.type) {
            case YAML_STREAM_END_EVENT:
                return tree.finish();
            case YAML_DOCUMENT_START_EVENT:
                tree.document_start();
                break;
            case YAML_SCALAR_EVENT: {
                const char* tag = reinterpret_cast<const char*>(e.data.scalar.tag);
                tree.scalar(std::string_view(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length),
                            e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE,
                            tag && std::string_view(tag) == "tag:yaml.org,2002:str");
                break;
            }
            case YAML_ALIAS_EVENT:
                tree.alias();
                break;
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                if (!tree.start(e.type == YAML_SEQUENCE_START_EVENT ? Value::Kind::List : Value::Kind::Map))
                    return fail(
                        fmt::format("nesting deeper than {} levels at line {}", MAX_DEPTH, e.start_mark.line + 1));
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                tree.end();
                break;
            default:
                break;
        }
    }
}

std::optional<std::optional<Document>> parse_block_layout(std::string_view text,
                                                          const std::function<bool(std::string_view)>& keep_key) {
    if (text.size() > UINT32_MAX) return std::nullopt;
    TreeBuilder tree(keep_key);
    if (!BlockLayoutReader(text, tree).read()) return std::nullopt;
    return tree.finish();
}

Result<std::optional<Document>> parse(std::string_view text, const std::function<bool(std::string_view)>& keep_key) {
    if (auto quick = parse_block_layout(text, keep_key)) return std::move(*quick);
    return parse_with_libyaml(text, keep_key);
}

}  // namespace yaml
