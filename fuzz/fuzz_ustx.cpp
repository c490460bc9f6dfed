// Fuzz target: the .ustx reader. Every song it returns must keep the readers'
// promises (finite numbers, valid UTF-8, one lyric per note). And whenever the
// quick parser of the block layout reads a text, libyaml must read it too, to
// the same tree.
#include <cstdint>
#include <string_view>

#include "base/yaml.h"
#include "fuzz_check.h"
#include "import/ustx.h"
#include "song_promises.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto quick = yaml::parse_block_layout(bytes)) {
        auto full = yaml::parse_with_libyaml(bytes);
        fuzz_require(full.has_value(), "the block layout read a text that libyaml refuses");
        fuzz_require(quick->has_value() == full->has_value(), "the block layout found another number of documents");
        fuzz_require(!*quick || **quick == **full, "the block layout read another tree than libyaml");
    }
    require_song_promises(import_ustx(bytes));
    return 0;
}
