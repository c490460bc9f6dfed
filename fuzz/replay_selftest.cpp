// The replay program's own check: this target's promise breaks on every input
// that begins with "#", so a replay given such an input must fail.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_require(size == 0 || data[0] != '#', "the input begins with #");
    return 0;
}
