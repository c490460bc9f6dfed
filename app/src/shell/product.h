// The program's name, edition and version, and the window title built from
// them: the words the title, the update notice and the single-instance names
// share.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kProductWord = "Tessaryn";
// The edition of this program: it takes the feed's "free" release and its
// single-instance names carry the same word.
inline constexpr std::string_view kEditionWord = "Free";
// This program's own version, in semantic-version form (the update notice
// offers only newer releases).
inline constexpr std::string_view kAppVersion = "0.7.2-beta";

// "{* }{name} - Tessaryn Free (beta)".
std::string window_title(bool changed, std::string_view project_name);
