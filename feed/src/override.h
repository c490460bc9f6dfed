// The feed address override for tests: TESSARYN_FEED may point the feed (and
// the engines folder, which then becomes "engines-test") at a server on this
// computer's loop-back address over plain HTTP. Nothing else is accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace feed {

// The environment variable's name.
inline constexpr const char* kFeedOverrideVariable = "TESSARYN_FEED";

// The value of TESSARYN_FEED when it is accepted, else none.
std::optional<std::string> feed_override_url();

// The acceptance rule on a value: valid UTF-8, beginning with
// "http://127.0.0.1:", and, parsed as a URL by libcurl, of scheme "http" with
// the host exactly 127.0.0.1 and no user name or password. The parse catches
// what a prefix test cannot ("http://127.0.0.1:80@remote.example/feed" names
// the host remote.example). "http://127.0.0.1:" alone is accepted.
bool is_accepted_feed_override(std::string_view value);

}  // namespace feed
