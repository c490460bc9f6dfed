// Fuzzes the readers behind the signature check: parse_feed_json (which
// read_feed reaches only for correctly signed text) and parse_envelope_json.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto f = feed::parse_feed_json(text);
    // Every failure carries its place.
    if (!f && f.error().find(" at line ") == std::string::npos) __builtin_trap();
    auto e = feed::parse_envelope_json(text);
    if (!e && e.error().find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
}
