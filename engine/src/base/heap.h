#pragma once
// Process-wide heap settings, applied once at the start of a program (the
// editor and the benchmark programs), never by a library.

namespace heap {

// Keeps freed blocks of up to 32 MB (glibc's largest mmap threshold) in the
// heap and trims its top only above 256 MB. A render plans about a hundred
// megabytes of per-sample tracks; with glibc's defaults every call maps them
// afresh or trims them away, and faulting the pages in again costs about a
// third of the render. Larger blocks (long songs) are still mapped and
// returned on release, so a long plan does not stay pinned. No-op off glibc.
void keep_large_blocks_mapped();

// Hands the heap's free memory back to the system now (every thread's part
// of it, also the blocks that the setting above keeps). For a step that needs
// much memory after many threads freed theirs: an export's limiting and
// writing after its render. No-op off glibc.
void release_free_memory();

}  // namespace heap
