#include "base/heap.h"

// <cstddef> first: it brings glibc's own feature macros (__GLIBC__).
#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace heap {

void keep_large_blocks_mapped() {
#if defined(__GLIBC__)
    constexpr int MMAP_THRESHOLD = 32 * 1024 * 1024;
    constexpr int TRIM_THRESHOLD = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace heap
