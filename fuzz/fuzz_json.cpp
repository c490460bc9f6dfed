// Drives the JSON reader with arbitrary bytes: as a plain value, as a record
// of every value kind, and with every value skipped. Whatever reads must write
// back and read again to the same text; every failure must carry a position.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"

namespace {

enum class Kind { Tube, Formant };
// Indexed by the enumerator's number when writing, so the names must stay in the order of Kind:
// Formant is 1 and writes entry 1, "Formant". A new enumerator needs its name at the same
// position, or the write reads past the end.
constexpr std::string_view KIND_NAMES[] = {"Tube", "Formant"};
Result<void> read_json(json::Reader& r, Kind& k) { return json::read_enum(r, k, KIND_NAMES); }
void write_json(json::Writer& w, const Kind& k) { w.string(KIND_NAMES[static_cast<size_t>(k)]); }

struct Inner {
    std::string name;
    std::vector<std::string> words;
    std::optional<double> value;
};
// The one table serves both read_record and write_record, so a member left out of it is neither
// read nor written, and the round trip would not notice.
constexpr json::Field<Inner> INNER_FIELDS[] = {
    json::field<&Inner::name>("name", json::required),
    json::field<&Inner::words>("words"),
    json::field<&Inner::value>("value"),
};
Result<void> read_json(json::Reader& r, Inner& v) { return json::read_record(r, v, "Inner", INNER_FIELDS); }
void write_json(json::Writer& w, const Inner& v) { json::write_record(w, v, INNER_FIELDS); }

// The members differ in width, sign and nesting so that one record takes the reader through many
// conversions. Inner appears both in a list and as an optional.
struct Outer {
    std::string format;
    uint32_t version = 0;
    double number = 0.0;
    int32_t shift = 0;
    std::optional<uint8_t> color;
    uint64_t serial = 0;
    int64_t offset = 0;
    bool flag = false;
    std::vector<std::pair<double, double>> points;
    std::map<std::string, double> modes;
    Kind kind = Kind::Tube;
    std::optional<Kind> maybe_kind;
    std::vector<Inner> inner;
    std::optional<Inner> extra;
};
constexpr json::Field<Outer> OUTER_FIELDS[] = {
    json::field<&Outer::format>("format", json::required),
    json::field<&Outer::version>("version"),
    json::field<&Outer::number>("number"),
    json::field<&Outer::shift>("shift"),
    json::field<&Outer::color>("color"),
    json::field<&Outer::serial>("serial"),
    json::field<&Outer::offset>("offset"),
    json::field<&Outer::flag>("flag"),
    json::field<&Outer::points>("points"),
    json::field<&Outer::modes>("modes"),
    json::field<&Outer::kind>("kind"),
    json::field<&Outer::maybe_kind>("maybe_kind"),
    json::field<&Outer::inner>("inner"),
    json::field<&Outer::extra>("extra"),
};
Result<void> read_json(json::Reader& r, Outer& v) { return json::read_record(r, v, "Outer", OUTER_FIELDS); }
void write_json(json::Writer& w, const Outer& v) { json::write_record(w, v, OUTER_FIELDS); }

// A text that T rejects is a normal outcome as long as the error names its place; only an accepted
// one goes on to be written.
template <class T>
void round_trip(std::string_view text) {
    auto first = json::parse<T>(text);
    if (!first) {
        fuzz_require_place(first.error());
        return;
    }
    for (auto style : {json::Writer::Style::compact, json::Writer::Style::indented}) {
        std::string written = json::to_text(*first, style);
        auto again = json::parse<T>(written);
        fuzz_require(again.has_value(), "what was written reads again");
        // Compares with the first written text, not the input, whose spacing may differ. Comparing
        // texts also spares T an equality operator.
        fuzz_require(json::to_text(*again, style) == written, "what reads again writes the same text");
    }
}

void skip_everything(std::string_view text) {
    json::Reader r(text);
    auto s = r.skip_value();
    // Runs only after a successful skip, so s keeps the first failure.
    if (s) s = r.finish();
    if (!s) fuzz_require_place(s.error());
    // Skipping accepts exactly what the plain reader accepts, but for string
    // contents (not decoded while skipping) and numbers out of range.
    auto v = json::parse_value(text);
    // The check goes one way: a text that skips but does not parse passes, while one that parses
    // but does not skip breaks the promise.
    fuzz_require(!v || s, "skipping accepts what the plain reader accepts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view carries its length, so zero bytes inside the input and an empty input need no
    // special case.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<json::Value>(text);
    round_trip<Outer>(text);
    skip_everything(text);
    return 0;
}
