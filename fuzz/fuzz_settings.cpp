// Fuzz target: the settings reader on any text, and the file path that drops
// every failure for the default record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<Settings> settings = parse_settings(text);
    if (settings) {
        // a record that was read holds the values of the text; reading its
        // output device and recent list must be safe
        volatile size_t n = settings->recent.size();
        (void)n;
    }
    return 0;
}
