// Fuzzes the readers behind the signature check: parse_feed_json (which
// read_feed reaches only for correctly signed text) and parse_envelope_json.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto f = feed::parse_feed_json(text);
    // Every failure carries its place.
    if (!f) fuzz_require_place(f.error());
    auto e = feed::parse_envelope_json(text);
    if (!e) fuzz_require_place(e.error());
    return 0;
}
