// The JSON layer shared by every persisted record (voice files, project files,
// settings, engine requests, the signed feed) and by the .svp song reader.
//
// Reading. `Reader` is a pull reader over one text. It reads values in place,
// straight into the caller's records, without a document tree. Every failure
// is a finished text: the message, then " at line L column C" (line from 1,
// column in bytes within the line; it names the last byte that reading
// examined, so a column of 0 means nothing of that line was read). The first
// failure ends the read; the caller drops whatever was filled so far.
//
// Records are declared once as a table of fields and read with `read_record`:
//
//     struct Sliders { double gender = 0.0; double size = 0.5; };
//     constexpr json::Field<Sliders> SLIDER_FIELDS[] = {
//         json::field<&Sliders::gender>("gender"),
//         json::field<&Sliders::size>("size", json::required),
//     };
//     Result<void> read_json(json::Reader& r, Sliders& s) {   // found by lookup in Sliders' namespace
//         return json::read_record(r, s, "Sliders", SLIDER_FIELDS);
//     }
//     void write_json(json::Writer& w, const Sliders& s) { json::write_record(w, s, SLIDER_FIELDS); }
//
//     Result<Sliders> s = json::parse<Sliders>(text);       // a whole text
//     std::string text = json::to_text(s);                  // compact form
//
// A record is read from an object (keys exact and case-sensitive, in any
// order; unknown keys skipped with their values, however deep; a known key
// twice fails with "duplicate field `k`"; the first absent required field in
// declaration order fails with "missing field `k`") or from an array of its
// values in declaration order (an array that ends before a required field
// fails with "invalid length i, expected struct Name with N elements", i being
// that field's position from 0; fields after the end take their defaults;
// surplus values fail with "trailing characters"). Absent fields keep the value
// the target held on entry, so a target starts out holding the defaults.
//
// Value kinds read and written by `read_value` / `write_value`:
//   double              any JSON number, correctly rounded ("f64")
//   uint8_t, uint32_t, int32_t, uint64_t, int64_t
//                       a number without fraction or exponent, in range
//                       ("u8", "u32", "i32", "u64", "i64")
//   bool                true or false ("a boolean")
//   std::string         a string, escapes decoded, UTF-8 checked ("a string")
//   std::optional<T>    null gives none, anything else is read as T
//   std::vector<T>      an array of T in file order ("a sequence")
//   std::pair<A, B>     an array of exactly two values ("a tuple of size 2")
//   std::map<std::string, T>  an object; a repeated name keeps its last value,
//                       entries in byte order of the names ("a map")
//   json::Value         any JSON value, kept as a plain tree
//   anything else       the type's own `read_json(Reader&, T&)` and
//                       `write_json(Writer&, const T&)`, found by argument-
//                       dependent lookup (records, enumerations)
// Null is accepted only by std::optional (and json::Value); every other kind
// fails on it with "invalid type: null, expected <kind>" (an enumeration with
// "expected value").
//
// Nesting: a text starts with 128 levels; every record, list, pair, map,
// enumeration object and plain array or object takes one while open, so 127
// may be open at once and opening the 128th fails with "recursion limit
// exceeded". Skipped values do not count.
//
// Writing. `Writer` appends to a text in the compact form (no white space at
// all) or the indented form (each entry on its own line, two blanks per level,
// ": " after keys). Numbers: the shortest text that reads back to the same
// double, ".0" on whole numbers, exponent form below 1e-5 and from 1e16 up
// ("1e16", "1.5e-7"), null for NaN and the infinities. Strings escape `"`, `\`,
// \b \t \n \f \r and other control characters as \u00xx; every other character
// is written as UTF-8, and invalid UTF-8 is written as U+FFFD.
//
// Readers and writers hold no shared state: different texts may be handled on
// different threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace json {

using ::Result;

// Levels a whole text starts with; at most NESTING_LEVELS - 1 can be open.
inline constexpr int NESTING_LEVELS = 128;

struct Position {
    size_t line = 1;    // from 1
    size_t column = 0;  // bytes from the start of the line to the last byte examined
};

struct Value;

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

class Reader {
public:
    // The text is not copied: it must outlive the reader. A byte-order mark is
    // not white space (it fails as "expected value" at line 1 column 1).
    explicit Reader(std::string_view text);

    // What the next value is, after skipping white space; nothing is consumed.
    enum class Next { end, null, boolean, number, string, array, object, other };
    Next peek();

    // After the whole text's value: only white space may follow, else
    // "trailing characters".
    Result<void> finish();

    // --- scalar values (white space before them is skipped) ---------------
    // Each fails on a value of another kind with "invalid type: <found>,
    // expected <kind>", found being "null", "boolean `true`", "integer `7`",
    // "floating point `1.5`", "string \"text\"", "sequence" or "map".
    Result<void> read_f64(double& out);    // "f64"; too large: "number out of range"; too small: 0.0
    Result<void> read_u8(uint8_t& out);    // "u8"
    Result<void> read_u32(uint32_t& out);  // "u32"
    Result<void> read_i32(int32_t& out);   // "i32"
    Result<void> read_u64(uint64_t& out);  // "u64"
    Result<void> read_i64(int64_t& out);   // "i64"
    // Out of the type's range: "invalid value: integer `-1`, expected u32".
    // A fraction or exponent: "invalid type: floating point `1.5`, expected u32".
    Result<void> read_bool(bool& out);           // "a boolean"
    Result<void> read_string(std::string& out);  // "a string"
    // The same, borrowed: the view lives until the next call on this reader.
    Result<std::string_view> read_string_view();
    // The null inside {"Variant":null}: "unit".
    Result<void> read_unit();
    // If a null comes next, reads it and gives true; otherwise reads nothing
    // and gives false. A word starting with n other than null: "expected ident".
    Result<bool> read_null_if_present();

    // --- arrays -----------------------------------------------------------
    // Opens an array and takes a level. Anything else fails with
    // "invalid type: <found>, expected <expected>".
    Result<void> begin_array(std::string_view expected);
    // True when another element follows (read it next); false at the closing
    // bracket. Failures: "expected `,` or `]`", "trailing comma",
    // "EOF while parsing a list", "EOF while parsing a value".
    Result<bool> next_element();
    // Closes the array and gives its level back. Where values remain (an array
    // form with surplus values): "trailing characters" ("trailing comma" for a
    // comma right before the bracket); at the end of input "EOF while parsing a list".
    Result<void> end_array();

    // --- objects ----------------------------------------------------------
    Result<void> begin_object(std::string_view expected);
    // True with the decoded key (valid until the next call) when an entry
    // follows; false at the closing brace. The colon is not read yet.
    // Failures: "key must be a string", "expected `,` or `}`", "trailing comma",
    // "EOF while parsing an object".
    Result<bool> next_key(std::string_view& key);
    Result<void> read_colon();  // "expected `:`", "EOF while parsing an object"
    Result<void> end_object();

    // --- records and enumerations ----------------------------------------
    enum class Form { object, array };
    // Opens a record in either form and takes a level; anything else fails
    // with "invalid type: <found>, expected struct <name>".
    Result<Form> begin_record(std::string_view name);
    // Reads an enumeration given by name ("Formant") or as an object with the
    // name as its only key and null as its value ({"Formant":null}); gives the
    // index of the name in `names`. Failures: "unknown variant `x`, expected
    // `A` or `B`" (three names: "one of `A`, `B`, `C`"), "expected value" for
    // any other value (and for {} or a second key), "invalid type: <found>,
    // expected unit" for a value other than null.
    Result<size_t> read_variant(std::span<const std::string_view> names);

    // Skips one well-formed value of any depth, iteratively; builds nothing and
    // takes no level.
    Result<void> skip_value();

    // --- failures ---------------------------------------------------------
    // A failure carrying `message` and the current position suffix; record
    // readers use it for their own texts.
    std::unexpected<std::string> error(std::string_view message) const;
    Position position() const;

private:
    const char* begin_;
    const char* cur_;
    const char* end_;
    int levels_ = NESTING_LEVELS;
    bool first_ = false;  // no entry read yet in the innermost open array or object
    std::string scratch_;

    std::unexpected<std::string> error_at(const char* stop, std::string_view message) const;
    std::unexpected<std::string> peek_error(std::string_view message) const;
    bool skip_white();
    Result<void> enter();
    Result<void> read_literal(const char* word);  // the rest of null/true/false after its first byte
    Result<void> parse_string(std::string_view& out, bool validate_utf8);
    Result<void> skip_string();
    // A scanned number: its text, and for one without fraction or exponent its
    // magnitude (when it fits 64 bits).
    struct Number {
        const char* start = nullptr;
        const char* end = nullptr;
        bool integer = true;  // no fraction and no exponent
        bool negative = false;
        bool simple = false;  // at most 19 digits: value = mantissa * 10^exponent
        bool fits = false;    // an integer whose magnitude fits 64 bits
        uint64_t mantissa = 0;
        int64_t exponent = 0;
        uint64_t magnitude = 0;  // an integer's value without sign, when it fits
    };
    Result<void> scan_number(Number& n);
    Result<void> number_to_f64(const Number& n, double& out);
    template <class I>
    Result<void> read_integer(I& out, std::string_view expected);
    std::unexpected<std::string> invalid_type(std::string_view expected);
    std::string describe_number(const Number& n);
    Result<void> expect_value_start();
    friend Result<void> read_plain_value(Reader& r, Value& out);
    friend class PlainBuilder;
};

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

class Writer {
public:
    enum class Style { compact, indented };
    explicit Writer(Style style = Style::compact);

    // Containers. In an object, every value is preceded by `key`.
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view key);

    // Values.
    void null();
    void boolean(bool value);
    void number(double value);  // shortest form; non-finite as null
    void integer(int64_t value);
    void unsigned_integer(uint64_t value);
    void string(std::string_view value);
    // A value already in JSON form (e.g. a number formatted elsewhere).
    void raw(std::string_view json_text);

    // key(k) then write_value(*this, value).
    template <class T>
    void field(std::string_view k, const T& value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    Style style_;
    std::vector<char> has_entries_;  // per open container: an entry was written
    bool after_key_ = false;
    void before_value();
    void newline_indent(size_t depth);
};

// Appends the number rule's text of `value` ("57.0", "1e16", "1.5e-7", "null").
void append_f64(std::string& out, double value);
std::string format_f64(double value);
// The same rule for a 32-bit float, with the float's own shortest digits:
// 1.1f is "1.1" (its double would be "1.100000023841858").
void append_f32(std::string& out, float value);
std::string format_f32(float value);
// Appends `value` as a JSON string with quotes and escapes; invalid UTF-8 as U+FFFD.
void append_quoted(std::string& out, std::string_view value);
std::string quoted(std::string_view value);

// ---------------------------------------------------------------------------
// Plain values (.svp songs and other free-form JSON)
// ---------------------------------------------------------------------------

struct Member;

enum class ValueKind : uint8_t { null, boolean, number, string, array, object };

namespace plain {

// The 16 bytes of one value of a plain tree. Every field of `Value` is a view
// over these same bytes (the union below), so that `v.kind`, `v.text` or
// `v.items` read like members while a value costs 16 bytes: an array of small
// numbers takes about 16 bytes a number.
struct Slot {
    union Payload {
        double number;                 // a number whose text is stored inline
        const char* chars;             // a string's bytes
        const Value* values;           // an array's values
        const Member* members;         // an object's members
        const struct LongNumber* big;  // a number whose text is longer than INLINE_TEXT
        struct Head* head;             // a document's root handle
    } p;
    ValueKind kind;
    uint8_t flags;  // the bits below
    char tail[6];   // a number's inline text, or (bytes 2-5) a length or count

    static constexpr uint8_t TRUE_BIT = 1, INTEGER_BIT = 2, OWNER_BIT = 4, BIG_BIT = 8;
    static constexpr int INLINE_SHIFT = 4;  // an inline number text's length, bits 4-6
    static constexpr size_t INLINE_TEXT = 6;

    uint32_t count() const {
        uint32_t n;
        std::memcpy(&n, tail + 2, sizeof n);
        return n;
    }
    void set_count(uint32_t n) { std::memcpy(tail + 2, &n, sizeof n); }
    // The value this slot stands for: itself, or a document's root.
    const Slot& resolved() const;
};
static_assert(sizeof(Slot) == 16);

// A number's text and value when the text does not fit the slot.
struct LongNumber {
    double number;
    const char* text;
};

// What a document's holders share: the root value and the number of holders.
struct Head {
    Slot root;
    std::atomic<uint32_t> holders{1};
    struct Store* store;  // the blocks, freed with the last holder
};

inline const Slot& Slot::resolved() const { return (flags & OWNER_BIT) ? p.head->root : *this; }

// The fields of a value, each a view of the slot.
struct KindField {
    Slot s;
    operator ValueKind() const { return s.resolved().kind; }
};
struct BooleanField {
    Slot s;
    operator bool() const { return (s.resolved().flags & Slot::TRUE_BIT) != 0; }
};
struct IntegerField {
    Slot s;
    operator bool() const { return (s.resolved().flags & Slot::INTEGER_BIT) != 0; }
};
struct NumberField {
    Slot s;
    operator double() const;
};
struct TextField {
    Slot s;
    std::string_view view() const;
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    friend bool operator==(const TextField& a, std::string_view b) { return a.view() == b; }
};
std::ostream& operator<<(std::ostream& out, const TextField& text);
struct ItemsField {
    Slot s;
    std::span<const Value> span() const;
    operator std::span<const Value>() const;
    const Value* begin() const;
    const Value* end() const;
    size_t size() const;
    bool empty() const;
    const Value& operator[](size_t i) const;
};
struct MembersField {
    Slot s;
    std::span<const Member> span() const;
    operator std::span<const Member>() const;
    const Member* begin() const;
    const Member* end() const;
    size_t size() const;
    bool empty() const;
    const Member& operator[](size_t i) const;
};

}  // namespace plain

// A JSON value as a tree. A value read by `parse_value` (or `read_value`)
// holds its document: every value's 16-byte slot, the strings and names, in a
// few blocks; copies of it share the document. The values inside (`items`,
// `members`, `find`) are views into that document and live as long as some
// value holding it. A field of another kind than the value's reads as empty
// (0, "", no items).
struct Value {
    using Kind = ValueKind;

    union {
        plain::Slot slot_;
        plain::KindField kind;
        plain::BooleanField boolean;
        plain::IntegerField integer;  // a number written without fraction or exponent
        plain::NumberField number;    // a number's nearest double
        plain::TextField text;        // a string's decoded text; a number as written when it is an
                                      // integer or at most 6 bytes long (a longer fraction keeps
                                      // its value only, "" here)
        plain::ItemsField items;      // an array, in file order
        plain::MembersField members;  // an object, sorted by name bytes, names unique
    };

    Value() noexcept : slot_{} {}
    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept : slot_(other.slot_) { other.slot_ = plain::Slot{}; }
    Value& operator=(Value other) noexcept {
        std::swap(slot_, other.slot_);
        return *this;
    }
    ~Value();

    // The member named `name`, or nullptr (also when this is not an object).
    const Value* find(std::string_view name) const;
    // An integer number within int64_t, else none.
    std::optional<int64_t> as_i64() const;

private:
    friend class PlainBuilder;
    friend Result<void> read_plain_value(Reader& r, Value& out);
    explicit Value(const plain::Slot& slot) noexcept : slot_(slot) {}
};

// One member of a plain object. Named like a pair's halves so that
// `for (const auto& [name, value] : v.members)` reads naturally.
struct Member {
    std::string_view first;  // the name
    Value second;            // the value
};

namespace plain {
inline ItemsField::operator std::span<const Value>() const { return span(); }
inline size_t ItemsField::size() const { return span().size(); }
inline bool ItemsField::empty() const { return span().empty(); }
inline MembersField::operator std::span<const Member>() const { return span(); }
inline size_t MembersField::size() const { return span().size(); }
inline bool MembersField::empty() const { return span().empty(); }
}  // namespace plain

// Reads one whole text as a plain value (any JSON value; a repeated name keeps
// its last value; arrays and objects take nesting levels as above). An
// object's members are sorted only when the text has them out of order.
Result<Value> parse_value(std::string_view text);
Result<void> read_plain_value(Reader& r, Value& out);
void write_plain_value(Writer& w, const Value& value);

// ---------------------------------------------------------------------------
// Record machinery
// ---------------------------------------------------------------------------

enum Need : bool { defaulted = false, required = true };

// One field of record T: its key, whether it is required, and how its value is
// read and written (either may be null for read-only or write-only records).
// Declare a record's read_json/write_json before a field table that holds the
// record itself (a list of its own kind), so the table can see them.
template <class T>
struct Field {
    std::string_view key;
    bool required = false;
    Result<void> (*read)(Reader&, T&) = nullptr;
    void (*write)(Writer&, const T&) = nullptr;
};

template <class T>
Result<void> read_value(Reader& r, T& out);
template <class T>
void write_value(Writer& w, const T& value);

namespace detail {
template <class>
struct member_class;
template <class C, class M>
struct member_class<M C::*> {
    using type = C;
    using member = M;
};
template <class>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;
template <class>
inline constexpr bool is_pair = false;
template <class A, class B>
inline constexpr bool is_pair<std::pair<A, B>> = true;
template <class>
inline constexpr bool is_string_map = false;
template <class V, class C, class A>
inline constexpr bool is_string_map<std::map<std::string, V, C, A>> = true;

template <class T>
constexpr bool readable();
template <class T>
constexpr bool writable();
}  // namespace detail

// A field stored in a data member: json::field<&Track::name>("name", json::required).
template <auto Member>
constexpr auto field(std::string_view key, Need need = defaulted) {
    using Traits = detail::member_class<decltype(Member)>;
    using C = typename Traits::type;
    using M = typename Traits::member;
    Field<C> f{key, need == required, nullptr, nullptr};
    if constexpr (detail::readable<M>())
        f.read = [](Reader& r, C& obj) -> Result<void> { return read_value(r, obj.*Member); };
    if constexpr (detail::writable<M>()) f.write = [](Writer& w, const C& obj) { write_value(w, obj.*Member); };
    return f;
}

// A field stored in element I of an array member (a record that keeps one value
// per row of a table): json::element_field<&Curves::lanes, 2>("tension").
template <auto Member, size_t I>
constexpr auto element_field(std::string_view key, Need need = defaulted) {
    using Traits = detail::member_class<decltype(Member)>;
    using C = typename Traits::type;
    using M = typename Traits::member::value_type;
    Field<C> f{key, need == required, nullptr, nullptr};
    if constexpr (detail::readable<M>())
        f.read = [](Reader& r, C& obj) -> Result<void> { return read_value(r, (obj.*Member)[I]); };
    if constexpr (detail::writable<M>()) f.write = [](Writer& w, const C& obj) { write_value(w, (obj.*Member)[I]); };
    return f;
}

namespace detail {
template <auto Member, class KeyOf, size_t... I>
constexpr auto element_fields(KeyOf key_of, std::index_sequence<I...>) {
    return std::array{element_field<Member, I>(key_of(I))...};
}
}  // namespace detail

// One field per element of a std::array member, in element order, element i
// under the key `key_of(i)`; read and write them with read_record<T> and
// write_record<T>.
template <auto Member, class KeyOf>
constexpr auto element_fields(KeyOf key_of) {
    using M = typename detail::member_class<decltype(Member)>::member;
    return detail::element_fields<Member>(key_of, std::make_index_sequence<std::tuple_size_v<M>>{});
}

// A field with readers of its own (a value computed from several members, or
// read with a special rule).
template <class T>
constexpr Field<T> custom_field(std::string_view key, Need need, Result<void> (*read)(Reader&, T&),
                                void (*write)(Writer&, const T&) = nullptr) {
    return Field<T>{key, need == required, read, write};
}

namespace detail {
// Closes an array that ended at element `index` and fails with
// "invalid length <index>, expected <expected>".
std::unexpected<std::string> invalid_length(Reader& r, size_t index, std::string_view expected);
std::unexpected<std::string> short_record(Reader& r, size_t index, std::string_view name, size_t field_count);
std::unexpected<std::string> duplicate_field(Reader& r, std::string_view key);
std::unexpected<std::string> missing_field(Reader& r, std::string_view key);
// A field declared without a reader (its type has no read_json where the table
// was declared): a programming error, reported rather than crashing.
std::unexpected<std::string> unreadable_field(Reader& r, std::string_view key);
}  // namespace detail

// Reads record T in either form into `out` (fields that are absent keep their
// value). `name` is the record's name as errors show it: "Project" gives
// "struct Project" and "struct Project with 7 elements". At most 64 fields.
template <class T>
Result<void> read_record(Reader& r, T& out, std::string_view name, std::span<const Field<T>> fields) {
    assert(fields.size() <= 64);
    auto form = r.begin_record(name);
    if (!form) return std::unexpected(std::move(form.error()));
    if (*form == Reader::Form::object) {
        uint64_t seen = 0;
        std::string_view key;
        size_t expected_next = 0;  // keys usually come in declaration order
        for (;;) {
            auto more = r.next_key(key);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            size_t i = expected_next;
            if (i >= fields.size() || fields[i].key != key) {
                i = 0;
                while (i < fields.size() && fields[i].key != key) ++i;
            }
            expected_next = i + 1;
            if (i == fields.size()) {
                if (auto s = r.read_colon(); !s) return s;
                if (auto s = r.skip_value(); !s) return s;
                continue;
            }
            if (seen & (uint64_t{1} << i)) return detail::duplicate_field(r, fields[i].key);
            seen |= uint64_t{1} << i;
            if (auto s = r.read_colon(); !s) return s;
            if (!fields[i].read) return detail::unreadable_field(r, fields[i].key);
            if (auto s = fields[i].read(r, out); !s) return s;
        }
        if (auto s = r.end_object(); !s) return s;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !(seen & (uint64_t{1} << i))) return detail::missing_field(r, fields[i].key);
        return {};
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        auto more = r.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) {
            for (size_t j = i; j < fields.size(); ++j)
                if (fields[j].required) return detail::short_record(r, j, name, fields.size());
            return r.end_array();
        }
        if (!fields[i].read) return detail::unreadable_field(r, fields[i].key);
        if (auto s = fields[i].read(r, out); !s) return s;
    }
    return r.end_array();
}

template <class T, size_t N>
Result<void> read_record(Reader& r, T& out, std::string_view name, const Field<T> (&fields)[N]) {
    return read_record(r, out, name, std::span<const Field<T>>(fields, N));
}

// Writes record T as an object with every field in declaration order.
template <class T>
void write_record(Writer& w, const T& value, std::span<const Field<T>> fields) {
    w.begin_object();
    for (const auto& f : fields) {
        assert(f.write);  // a field whose type has no write_json where the table was declared
        w.key(f.key);
        if (f.write)
            f.write(w, value);
        else
            w.null();
    }
    w.end_object();
}

template <class T, size_t N>
void write_record(Writer& w, const T& value, const Field<T> (&fields)[N]) {
    write_record(w, value, std::span<const Field<T>>(fields, N));
}

// Reads an enumeration whose values are 0, 1, 2... in the order of `names`.
template <class E>
Result<void> read_enum(Reader& r, E& out, std::span<const std::string_view> names) {
    auto index = r.read_variant(names);
    if (!index) return std::unexpected(std::move(index.error()));
    out = static_cast<E>(*index);
    return {};
}

// Reads a whole text as one T (starting from T{}); only white space may follow.
template <class T>
Result<void> parse_into(std::string_view text, T& out) {
    Reader r(text);
    if (auto s = read_value(r, out); !s) return s;
    return r.finish();
}

template <class T>
Result<T> parse(std::string_view text) {
    T out{};
    if (auto s = parse_into(text, out); !s) return std::unexpected(std::move(s.error()));
    return out;
}

// Writes one T as a whole text.
template <class T>
std::string to_text(const T& value, Writer::Style style = Writer::Style::compact) {
    Writer w(style);
    write_value(w, value);
    return w.take();
}

// --- implementation of the value kinds --------------------------------------

namespace detail {
template <class T>
constexpr bool readable() {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                  std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, Value>)
        return true;
    else if constexpr (is_optional<T> || is_vector<T>)
        return readable<typename T::value_type>();
    else if constexpr (is_pair<T>)
        return readable<typename T::first_type>() && readable<typename T::second_type>();
    else if constexpr (is_string_map<T>)
        return readable<typename T::mapped_type>();
    else
        return requires(Reader & r, T & v) {
            { read_json(r, v) } -> std::same_as<Result<void>>;
        };
}
template <class T>
constexpr bool writable() {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                  std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, Value>)
        return true;
    else if constexpr (is_optional<T> || is_vector<T>)
        return writable<typename T::value_type>();
    else if constexpr (is_pair<T>)
        return writable<typename T::first_type>() && writable<typename T::second_type>();
    else if constexpr (is_string_map<T>)
        return writable<typename T::mapped_type>();
    else
        return requires(Writer & w, const T& v) { write_json(w, v); };
}
}  // namespace detail

template <class T>
Result<void> read_value(Reader& r, T& out) {
    if constexpr (std::is_same_v<T, double>)
        return r.read_f64(out);
    else if constexpr (std::is_same_v<T, bool>)
        return r.read_bool(out);
    else if constexpr (std::is_same_v<T, std::string>)
        return r.read_string(out);
    else if constexpr (std::is_same_v<T, uint8_t>)
        return r.read_u8(out);
    else if constexpr (std::is_same_v<T, uint32_t>)
        return r.read_u32(out);
    else if constexpr (std::is_same_v<T, int32_t>)
        return r.read_i32(out);
    else if constexpr (std::is_same_v<T, uint64_t>)
        return r.read_u64(out);
    else if constexpr (std::is_same_v<T, int64_t>)
        return r.read_i64(out);
    else if constexpr (std::is_same_v<T, Value>)
        return read_plain_value(r, out);
    else if constexpr (detail::is_optional<T>) {
        auto null = r.read_null_if_present();
        if (!null) return std::unexpected(std::move(null.error()));
        if (*null) {
            out.reset();
            return {};
        }
        out.emplace();
        return read_value(r, *out);
    } else if constexpr (detail::is_vector<T>) {
        if (auto s = r.begin_array("a sequence"); !s) return s;
        out.clear();
        for (;;) {
            auto more = r.next_element();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            out.emplace_back();
            if (auto s = read_value(r, out.back()); !s) return s;
        }
        return r.end_array();
    } else if constexpr (detail::is_pair<T>) {
        constexpr std::string_view expected = "a tuple of size 2";
        if (auto s = r.begin_array(expected); !s) return s;
        auto more = r.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return detail::invalid_length(r, 0, expected);
        if (auto s = read_value(r, out.first); !s) return s;
        more = r.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return detail::invalid_length(r, 1, expected);
        if (auto s = read_value(r, out.second); !s) return s;
        return r.end_array();
    } else if constexpr (detail::is_string_map<T>) {
        if (auto s = r.begin_object("a map"); !s) return s;
        out.clear();
        std::string_view key;
        for (;;) {
            auto more = r.next_key(key);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            std::string name(key);
            if (auto s = r.read_colon(); !s) return s;
            typename T::mapped_type v{};
            if (auto s = read_value(r, v); !s) return s;
            out.insert_or_assign(std::move(name), std::move(v));
        }
        return r.end_object();
    } else {
        static_assert(detail::readable<T>(), "no read_json(json::Reader&, T&) for this type");
        return read_json(r, out);
    }
}

template <class T>
void write_value(Writer& w, const T& value) {
    if constexpr (std::is_same_v<T, double>)
        w.number(value);
    else if constexpr (std::is_same_v<T, bool>)
        w.boolean(value);
    else if constexpr (std::is_same_v<T, std::string>)
        w.string(value);
    else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>)
        w.unsigned_integer(value);
    else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>)
        w.integer(value);
    else if constexpr (std::is_same_v<T, Value>)
        write_plain_value(w, value);
    else if constexpr (detail::is_optional<T>) {
        if (value)
            write_value(w, *value);
        else
            w.null();
    } else if constexpr (detail::is_vector<T>) {
        w.begin_array();
        for (const auto& item : value) write_value(w, item);
        w.end_array();
    } else if constexpr (detail::is_pair<T>) {
        w.begin_array();
        write_value(w, value.first);
        write_value(w, value.second);
        w.end_array();
    } else if constexpr (detail::is_string_map<T>) {
        w.begin_object();
        for (const auto& [k, v] : value) {
            w.key(k);
            write_value(w, v);
        }
        w.end_object();
    } else {
        static_assert(detail::writable<T>(), "no write_json(json::Writer&, const T&) for this type");
        write_json(w, value);
    }
}

template <class T>
void Writer::field(std::string_view k, const T& value) {
    key(k);
    write_value(*this, value);
}

}  // namespace json
