// File name pieces made from user text (project, track and clip names): the
// characters no file system takes become underscores, and the names that
// Windows reserves for devices get an underscore, so a project shared between
// systems always names files it can write.
#pragma once

#include <string>
#include <string_view>

namespace audio {

// The text with \ / : * ? " < > | and every control character (U+0000 to
// U+001F, U+007F to U+009F) replaced by "_"; every other character kept.
// Invalid UTF-8 is read as U+FFFD.
std::string map_file_name_char(std::string_view text);

// True for CON, PRN, AUX, NUL, COM1..COM9 and LPT1..LPT9, in any case, alone or
// followed by spaces or an extension ("con.txt", "Com1.tar.gz", "NUL ").
bool is_windows_reserved_name(std::string_view name);

// `name` with "_" after its reserved stem ("CON" -> "CON_", "nul.wav" ->
// "nul_.wav"); any other name unchanged.
std::string avoid_windows_reserved_name(std::string_view name);

}  // namespace audio
