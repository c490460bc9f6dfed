// Ordering of semantic version texts ("2.3.2-beta.11+build.5"), used to decide
// whether a release offered by the feed is newer than the running program.
//
// Versions follow Semantic Versioning 2.0.0 strictly (no "v" prefix, no
// surrounding spaces, no leading zeros in numbers). Unlike plain semantic
// precedence, build metadata takes part as the last tie-break, so two
// versions differing only in build metadata are still ordered.
#pragma once

#include <string_view>

namespace feed {

// True exactly when both texts are valid semantic versions and `candidate`
// orders strictly after `reference`. False when they are equal or when either
// text does not parse. Numeric identifiers of any length are compared by their
// digits, so a 25-digit identifier neither overflows nor throws.
bool is_newer_version(std::string_view candidate, std::string_view reference);

}  // namespace feed
