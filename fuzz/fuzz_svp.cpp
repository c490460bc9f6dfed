// Fuzz target: the .svp reader. The pitch-curve flag follows the input's
// length (odd: on), so each input is read once and both ways are covered.
// Every song it returns must keep the readers' promises (finite numbers,
// valid UTF-8, one lyric per note).
#include <cstdint>
#include <string_view>

#include "import/svp.h"
#include "song_promises.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    require_song_promises(import_svp(bytes, size % 2 == 1));
    return 0;
}
