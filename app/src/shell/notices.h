// When the update notice and the engine notice are due, read from the update
// state the notices' buttons write.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engines/engines.h"
#include "feed.h"
#include "model/project.h"
#include "updates/update_state.h"

// The release the update notice offers: none once put off, without a held
// feed or its free release, unless the release is newer than `running_version`
// (a version that does not parse never is), or when it is the skipped version.
std::optional<feed::Release> update_release_due(const updates::UpdateState& state, std::string_view skip_version,
                                                std::string_view running_version);

// The engine the engine notice offers: none once put off; the engine being
// downloaded while a download runs (not needed); else the feed's offer for the
// engine versions of the song's vocal tracks, given the skipped version.
std::optional<engines::EngineOffer> engine_offer_due(const updates::UpdateState& state,
                                                     const std::vector<TrackData>& tracks, uint32_t skip_engine);
