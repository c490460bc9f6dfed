/*
 * Lists the available engine versions and picks a substitute for a missing one.
 */
#include "model/engine_versions.h"

#include <optional>

#include "model/project.h"

std::vector<uint32_t> engine_versions_here() { return available_engine_versions(); }

uint32_t engine_that_sings(uint32_t offered, std::span<const uint32_t> available) {
    std::optional<uint32_t> smallest_above;
    uint32_t largest = kBuiltinEngineVersion;
    bool any = false;
    // Order doesn't matter: offered 3 with 5, 4, 2 gives 4; offered 6 gives 5.
    for (uint32_t v : available) {
        if (!any || v > largest) largest = v;
        any = true;
        if (v >= offered && (!smallest_above || v < *smallest_above)) smallest_above = v;
    }
    return smallest_above.value_or(largest);
}
