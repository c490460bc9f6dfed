// Linked into every benchmark program: the editor's heap settings, applied
// before main so the figures show what the editor does.
#include "base/heap.h"

namespace {

const bool heap_settings_applied = [] {
    heap::keep_large_blocks_mapped();
    return true;
}();

}  // namespace
