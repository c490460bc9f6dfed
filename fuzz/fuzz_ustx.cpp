// Fuzz target: the .ustx reader. Every song it returns must keep the readers'
// promises (finite numbers, valid UTF-8, one lyric per note).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ustx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<ImportedSong> song = import_ustx(bytes);
    if (song) {
        Status promises = check_imported_song(*song);
        if (!promises) {
            std::fprintf(stderr, "broken promise: %s\n", promises.error().c_str());
            std::abort();
        }
    }
    return 0;
}
