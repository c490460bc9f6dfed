// Checking and loading engine libraries off the user-interface thread.
//
// Loading hashes each library file (up to 300 MiB), so it never runs on the
// user-interface thread: the libraries a newly held feed lists are loaded by a
// worker, and a downloaded library by its download thread. One lock keeps the
// loads in turn, so two of them never check or register the same version at
// the same time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "feed.h"
#include "updates/channel.h"

namespace updates {

// Runs load_feed_engines for `feed` on a worker; the receiver gets one
// message when it is done, and then `repaint` is called (when given). None
// when no thread could be started (then the libraries are not loaded this run).
std::optional<Receiver<bool>> start_engine_scan(const feed::Feed& feed, std::function<void()> repaint = {});

// load_engine_library under the same lock, on the calling thread.
Result<void> load_engine_in_turn(const feed::Engine& engine, const std::filesystem::path& path);

}  // namespace updates
