#include "model/engine_versions.h"

#include "model/project.h"

std::vector<uint32_t> engine_versions_here() { return available_engine_versions(); }
