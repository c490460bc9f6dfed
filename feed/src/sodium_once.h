// libsodium must be initialised once before use; feeds may be read on the
// feed-fetch thread and the user-interface thread at the same time, so the
// initialisation is guarded by std::call_once rather than left to callers.
#pragma once

namespace feed {

// Initialises libsodium on the first call; later calls only return the
// outcome of that first call. False means libsodium could not start, in which
// case nothing may be trusted to verify.
bool sodium_ready();

}  // namespace feed
