/*
 * Runs sodium_init once and keeps its outcome; 1, already initialised, counts as ready.
 */
#include "sodium_once.h"

#include <sodium.h>

#include <mutex>

namespace feed {

bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

}  // namespace feed
