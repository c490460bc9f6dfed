// Plain values: any JSON text as a compact tree, on the record reader's
// tokenizer.
//
// Each value is one 16-byte slot. While a container is read its entries wait
// on a stack; when it closes they move as one block into the document: a
// small block is copied into the document's chunks, a large one that fills the
// whole stack takes the stack's memory as it is (the stack grows by realloc,
// which moves large blocks by remapping), so the one large array a document
// of numbers holds is never copied and never held twice.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "base/json.h"

namespace json {

static_assert(sizeof(Value) == sizeof(plain::Slot), "a value is its slot");

namespace plain {

// The blocks of one document.
struct Store {
    Head head;
    std::vector<std::unique_ptr<char[]>> chunks;  // small blocks, decoded strings, long numbers
    std::vector<void*> blocks;                    // large blocks, from malloc

    Store() { head.store = this; }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        // The values inside hold no document of their own: their memory goes
        // without running anything per value.
        for (void* b : blocks) std::free(b);
    }
};

std::string_view TextField::view() const {
    const Slot& r = s.resolved();
    if (r.kind == ValueKind::string) return {r.p.chars, r.count()};
    if (r.kind == ValueKind::number) {
        if (r.flags & Slot::BIG_BIT) return {r.p.big->text, r.count()};
        return {r.tail, static_cast<size_t>(r.flags >> Slot::INLINE_SHIFT)};
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const TextField& text) { return out << text.view(); }

NumberField::operator double() const {
    const Slot& r = s.resolved();
    if (r.kind != ValueKind::number) return 0.0;
    return (r.flags & Slot::BIG_BIT) ? r.p.big->number : r.p.number;
}

std::span<const Value> ItemsField::span() const {
    const Slot& r = s.resolved();
    if (r.kind != ValueKind::array) return {};
    return {r.p.values, r.count()};
}
const Value* ItemsField::begin() const { return span().data(); }
const Value* ItemsField::end() const {
    auto v = span();
    return v.data() + v.size();
}
const Value& ItemsField::operator[](size_t i) const { return span()[i]; }

std::span<const Member> MembersField::span() const {
    const Slot& r = s.resolved();
    if (r.kind != ValueKind::object) return {};
    return {r.p.members, r.count()};
}
const Member* MembersField::begin() const { return span().data(); }
const Member* MembersField::end() const {
    auto v = span();
    return v.data() + v.size();
}
const Member& MembersField::operator[](size_t i) const { return span()[i]; }

namespace {

// A stack of trivially copyable entries in memory of its own, grown by realloc.
template <class T>
class EntryStack {
public:
    EntryStack() = default;
    EntryStack(const EntryStack&) = delete;
    EntryStack& operator=(const EntryStack&) = delete;
    ~EntryStack() { std::free(data_); }

    size_t size() const { return size_; }
    T* data() { return data_; }
    void push(const T& entry) {
        if (size_ == capacity_) grow();
        std::memcpy(static_cast<void*>(data_ + size_), &entry, sizeof(T));
        ++size_;
    }
    void shrink_to(size_t n) { size_ = n; }
    // Hands the memory over (exactly `size()` entries) and starts empty.
    T* release() {
        T* out = static_cast<T*>(std::realloc(static_cast<void*>(data_), std::max<size_t>(size_, 1) * sizeof(T)));
        if (!out) out = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return out;
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    void grow() {
        const size_t next = capacity_ ? capacity_ * 2 : 64;
        void* grown = std::realloc(static_cast<void*>(data_), next * sizeof(T));
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = next;
    }
};

}  // namespace
}  // namespace plain

// ---------------------------------------------------------------- the read

namespace {

constexpr uint32_t SMALL_OBJECT = 32;             // members sorted in place by insertion
constexpr size_t LARGE_BLOCK = size_t{64} << 10;  // blocks this large get memory of their own
constexpr size_t CHUNK_BYTES = size_t{64} << 10;

constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t EXACT_MANTISSA = uint64_t{1} << 53;  // every integer up to it is exact in a double
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Byte order of names; names are short, so a loop beats a call.
bool name_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

}  // namespace

class PlainBuilder {
public:
    PlainBuilder(Reader& r, plain::Store& store) : r_(r), store_(store) {}

    Result<void> value(plain::Slot& out);

private:
    Reader& r_;
    plain::Store& store_;
    plain::EntryStack<plain::Slot> values_;  // entries of the open arrays
    plain::EntryStack<Member> members_;      // entries of the open objects
    char* chunk_ = nullptr;
    size_t chunk_left_ = 0;

    char* allocate(size_t bytes, size_t align) {
        const size_t pad = (align - reinterpret_cast<uintptr_t>(chunk_) % align) % align;
        if (chunk_ && chunk_left_ >= bytes + pad) {
            char* out = chunk_ + pad;
            chunk_ += pad + bytes;
            chunk_left_ -= pad + bytes;
            return out;
        }
        return allocate_in_new_chunk(bytes, align);
    }
    char* allocate_in_new_chunk(size_t bytes, size_t align);
    // The bytes copied into the document.
    const char* keep(std::string_view bytes);
    // The entries from `base` to the top of a stack, moved into the document.
    template <class T>
    T* take_block(plain::EntryStack<T>& stack, size_t base);
    Result<void> number(plain::Slot& out);
    Result<void> array(plain::Slot& out);
    Result<void> object(plain::Slot& out);
    // An entry of an array or object: numbers, the bulk of most documents,
    // without the general call.
    Result<void> entry(plain::Slot& out) {
        if (r_.peek() == Reader::Next::number) {
            out = plain::Slot{};
            return number(out);
        }
        return value(out);
    }
};

char* PlainBuilder::allocate_in_new_chunk(size_t bytes, size_t align) {
    size_t pad = 0;
    {
        // Chunks small enough for the allocator to keep and hand out again.
        const size_t size = std::max(bytes + align, CHUNK_BYTES);
        store_.chunks.push_back(std::unique_ptr<char[]>(new char[size]));  // not zeroed
        chunk_ = store_.chunks.back().get();
        chunk_left_ = size;
        pad = (align - reinterpret_cast<uintptr_t>(chunk_) % align) % align;
    }
    char* out = chunk_ + pad;
    chunk_ += pad + bytes;
    chunk_left_ -= pad + bytes;
    return out;
}

const char* PlainBuilder::keep(std::string_view bytes) {
    const size_t n = bytes.size();
    if (n == 0) return "";
    char* out = allocate(n, 1);
    const char* in = bytes.data();
    // Names and most strings are short: fixed-size copies the compiler inlines.
    if (n >= 8 && n <= 16) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n < 8) {
        for (size_t i = 0; i < n; ++i) out[i] = in[i];
    } else {
        std::memcpy(out, in, n);
    }
    return out;
}

// Recursion is bounded: every array and object takes one of the reader's
// nesting levels, so at most NESTING_LEVELS - 1 calls are open.
Result<void> PlainBuilder::value(plain::Slot& out) {
    using plain::Slot;
    out = Slot{};
    switch (r_.peek()) {
        case Reader::Next::end:
            return r_.peek_error("EOF while parsing a value");
        case Reader::Next::null:
            if (auto s = r_.read_unit(); !s) return s;
            out.kind = ValueKind::null;
            return {};
        case Reader::Next::boolean: {
            bool b = false;
            if (auto s = r_.read_bool(b); !s) return s;
            out.kind = ValueKind::boolean;
            if (b) out.flags = Slot::TRUE_BIT;
            return {};
        }
        case Reader::Next::string: {
            auto text = r_.read_string_view();
            if (!text) return std::unexpected(std::move(text.error()));
            if (text->size() > UINT32_MAX) return r_.error("string too long");
            out.kind = ValueKind::string;
            out.p.chars = keep(*text);
            out.set_count(static_cast<uint32_t>(text->size()));
            return {};
        }
        case Reader::Next::number:
            return number(out);
        case Reader::Next::array:
            return array(out);
        case Reader::Next::object:
            return object(out);
        case Reader::Next::other:
            break;
    }
    return r_.peek_error("expected value");
}

template <class T>
T* PlainBuilder::take_block(plain::EntryStack<T>& stack, size_t base) {
    const size_t count = stack.size() - base;
    const size_t bytes = count * sizeof(T);
    if (count == 0) return nullptr;
    if (base == 0 && bytes >= LARGE_BLOCK) {
        T* block = stack.release();
        store_.blocks.push_back(block);
        return block;
    }
    void* block;
    if (bytes >= LARGE_BLOCK) {
        block = std::malloc(bytes);
        if (!block) throw std::bad_alloc();
        store_.blocks.push_back(block);
    } else {
        block = allocate(bytes, alignof(T));
    }
    std::memcpy(block, static_cast<const void*>(stack.data() + base), bytes);
    stack.shrink_to(base);
    return static_cast<T*>(block);
}

Result<void> PlainBuilder::number(plain::Slot& out) {
    using plain::Slot;
    // The common short number ("-12.375", "480") in one pass, computed as the
    // full path computes it (an exact mantissa divided by an exact power of
    // ten); anything else, malformed text included, takes the full path.
    {
        const char* start = r_.cur_;
        const char* p = start;
        const char* end = r_.end_;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (p < end && is_ascii_digit(*p) && !(*p == '0' && p + 1 < end && is_ascii_digit(p[1]))) {
            uint64_t m = 0;
            size_t digits = 0, fraction = 0;
            while (p < end && is_ascii_digit(*p) && digits < 20)
                m = m * 10 + static_cast<uint64_t>(*p++ - '0'), ++digits;
            bool ok = true;
            if (p < end && *p == '.') {
                ++p;
                while (p < end && is_ascii_digit(*p) && digits < 20)
                    m = m * 10 + static_cast<uint64_t>(*p++ - '0'), ++digits, ++fraction;
                ok = fraction > 0;
            }
            ok = ok && !(p < end && (*p == 'e' || *p == 'E' || is_ascii_digit(*p)));
            if (ok && digits <= 19 && fraction <= 22 && m <= EXACT_MANTISSA) {
                const double v = fraction ? static_cast<double>(m) / EXACT_POWERS[fraction] : static_cast<double>(m);
                const size_t length = static_cast<size_t>(p - start);
                out.kind = ValueKind::number;
                out.p.number = m == 0 ? (negative ? -0.0 : 0.0) : (negative ? -v : v);
                if (fraction == 0) out.flags |= Slot::INTEGER_BIT;
                if (length <= Slot::INLINE_TEXT) {
                    std::memcpy(out.tail, start, length);
                    out.flags |= static_cast<uint8_t>(length << Slot::INLINE_SHIFT);
                    r_.cur_ = p;
                    return {};
                }
                if (fraction != 0) {
                    r_.cur_ = p;
                    return {};
                }
                // A long integer keeps its text: the full path below.
                out = Slot{};
            }
        }
    }
    Reader::Number n;
    if (auto s = r_.scan_number(n); !s) return s;
    double number = 0.0;
    if (auto s = r_.number_to_f64(n, number); !s) return s;
    out.kind = ValueKind::number;
    if (n.integer) out.flags |= Slot::INTEGER_BIT;
    const size_t length = static_cast<size_t>(n.end - n.start);
    if (length <= Slot::INLINE_TEXT || !n.integer) {
        // A longer fraction keeps its value only: its text is never
        // written back (the writer gives the shortest form).
        out.p.number = number;
        if (length <= Slot::INLINE_TEXT) {
            std::memcpy(out.tail, n.start, length);
            out.flags |= static_cast<uint8_t>(length << Slot::INLINE_SHIFT);
        }
    } else {
        if (length > UINT32_MAX) return r_.error("number too long");
        auto* big =
            reinterpret_cast<plain::LongNumber*>(allocate(sizeof(plain::LongNumber), alignof(plain::LongNumber)));
        big->number = number;
        big->text = keep({n.start, length});
        out.p.big = big;
        out.flags |= Slot::BIG_BIT;
        out.set_count(static_cast<uint32_t>(length));
    }
    return {};
}

Result<void> PlainBuilder::array(plain::Slot& out) {
    if (auto s = r_.begin_array("a sequence"); !s) return s;
    const size_t base = values_.size();
    for (;;) {
        auto more = r_.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        plain::Slot slot;
        if (auto s = entry(slot); !s) return s;
        values_.push(slot);
    }
    const size_t count = values_.size() - base;
    if (count > UINT32_MAX) return r_.error("array too long");
    out.kind = ValueKind::array;
    out.p.values = reinterpret_cast<const Value*>(take_block(values_, base));
    out.set_count(static_cast<uint32_t>(count));
    return r_.end_array();
}

Result<void> PlainBuilder::object(plain::Slot& out) {
    if (auto s = r_.begin_object("a map"); !s) return s;
    const size_t base = members_.size();
    bool sorted = true;
    std::string_view key, last;
    for (;;) {
        auto more = r_.next_key(key);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        Member m{std::string_view(keep(key), key.size()), Value()};
        if (members_.size() > base && !name_less(last, m.first)) sorted = false;
        last = m.first;
        if (auto s = r_.read_colon(); !s) return s;
        if (auto s = entry(m.second.slot_); !s) return s;
        members_.push(m);
        m.second.slot_ = plain::Slot{};  // the stack holds it now
    }
    const size_t count = members_.size() - base;
    if (count > UINT32_MAX) return r_.error("object too long");
    Member* block = take_block(members_, base);
    uint32_t kept = static_cast<uint32_t>(count);
    if (!sorted) {
        // Sort by name; of equal names the last one read stays. The values
        // inside a document hold nothing of their own: moving one is moving
        // its slot.
        auto by_name = [](const Member& a, const Member& b) { return name_less(a.first, b.first); };
        auto swap_members = [](Member& a, Member& b) {
            std::swap(a.first, b.first);
            std::swap(a.second.slot_, b.second.slot_);
        };
        if (kept <= SMALL_OBJECT) {
            for (uint32_t i = 1; i < kept; ++i)
                for (uint32_t j = i; j > 0 && by_name(block[j], block[j - 1]); --j)
                    swap_members(block[j], block[j - 1]);
        } else {
            std::vector<uint32_t> order(kept);
            for (uint32_t i = 0; i < kept; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t a, uint32_t b) { return by_name(block[a], block[b]); });
            std::vector<std::pair<std::string_view, plain::Slot>> moved(kept);
            for (uint32_t i = 0; i < kept; ++i) moved[i] = {block[order[i]].first, block[order[i]].second.slot_};
            for (uint32_t i = 0; i < kept; ++i) {
                block[i].first = moved[i].first;
                block[i].second.slot_ = moved[i].second;
            }
        }
        uint32_t w = 0;
        for (uint32_t i = 0; i < kept; ++i) {
            if (i + 1 < kept && block[i + 1].first == block[i].first) continue;
            if (w != i) {
                block[w].first = block[i].first;
                block[w].second.slot_ = block[i].second.slot_;
            }
            ++w;
        }
        kept = w;
    }
    out.kind = ValueKind::object;
    out.p.members = block;
    out.set_count(kept);
    return r_.end_object();
}

// ---------------------------------------------------------------- values

Value::Value(const Value& other) noexcept : slot_(other.slot_) {
    if (slot_.flags & plain::Slot::OWNER_BIT) slot_.p.head->holders.fetch_add(1, std::memory_order_relaxed);
}

Value::~Value() {
    if ((slot_.flags & plain::Slot::OWNER_BIT) && slot_.p.head->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete slot_.p.head->store;
}

const Value* Value::find(std::string_view name) const {
    const auto list = members.span();
    auto it = std::lower_bound(list.begin(), list.end(), name,
                               [](const Member& m, std::string_view n) { return m.first < n; });
    if (it == list.end() || it->first != name) return nullptr;
    return &it->second;
}

std::optional<int64_t> Value::as_i64() const {
    if (kind != Kind::number || !integer) return std::nullopt;
    const std::string_view digits = text;
    Reader r(digits);
    int64_t v = 0;
    if (!r.read_i64(v)) return std::nullopt;
    return v;
}

Result<void> read_plain_value(Reader& r, Value& out) {
    out = Value{};
    auto store = std::make_unique<plain::Store>();
    {
        PlainBuilder builder(r, *store);
        if (auto s = builder.value(store->head.root); !s) return s;
    }
    plain::Slot handle{};
    handle.flags = plain::Slot::OWNER_BIT;
    handle.p.head = &store.release()->head;
    out = Value(handle);
    return {};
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
            for (const Value& item : value.items) write_plain_value(w, item);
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
