// The engine versions that can sing now, and which of them sings a song made
// with another.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The engine versions that can sing now, largest first, never empty.
std::vector<uint32_t> engine_versions_here();

// The engine version that sings a song made with `offered` when that version
// is not here: the smallest available at or above it, else the largest.
// `available` is never empty (the built-in engine is always there).
uint32_t engine_that_sings(uint32_t offered, std::span<const uint32_t> available);
