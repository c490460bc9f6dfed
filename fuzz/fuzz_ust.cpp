// Fuzz target: the .ust reader. Every song it returns must keep the readers'
// promises (finite numbers, valid UTF-8, one lyric per note).
#include <cstdint>
#include <string_view>

#include "import/ust.h"
#include "song_promises.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    require_song_promises(import_ust(bytes));
    return 0;
}
