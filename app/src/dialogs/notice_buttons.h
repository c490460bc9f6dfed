// The button rows at the right end of the update notice and the engine
// notice: what the user can do about an offered release or engine, and the
// running download's progress. Both rows are laid out from the right edge of
// the strip leftwards, centred on the notice's line, and act in the frame of
// the click on the update state; a skipped version is returned for the shell
// to store in the settings.
#pragma once

#include <cstdint>
#include <string>

#include "engines/engines.h"
#include "feed.h"

namespace updates {
struct UpdateState;
}

namespace ui {
class Frame;
}

// "{:.1} of {:.1} MB", the byte counts in megabytes of 1048576 bytes.
std::string download_progress_text(uint64_t progress, uint64_t total);
// The filled share of the progress bar: progress / total as 32-bit floats, a
// total of 0 counted as 1, limited to 0..1.
float download_fraction(uint64_t progress, uint64_t total);

// Idle: "Skip this version", "Later", "Update" (from the right). Downloading:
// "Cancel", the progress bar, "Downloading". Drawn from the right end of the
// current line; the cursor is left where it was. Returns the row's left edge
// (screen x), which the notice's text keeps clear of. Without an update state
// (no feed checks) nothing is drawn.
struct NoticeButtons {
    float left = 0.0f;  // the row's left edge
    bool skip = false;  // "Skip this version" was clicked
};
NoticeButtons app_update_buttons(updates::UpdateState* state, const feed::Release& release, ui::Frame& frame);

// Idle: "Skip this version" (not for an engine the song needs), "Later",
// "Get it". Downloading: "Cancel" and "Downloading" (engine downloads can be
// stopped too; they show no progress). Placed and answered as above.
NoticeButtons engine_update_buttons(updates::UpdateState* state, const engines::EngineOffer& offer, ui::Frame& frame);
