// The engine versions that can sing now, largest first, never empty.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint32_t> engine_versions_here();
