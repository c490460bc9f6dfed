// The "Insert lyrics" window: a line of lyrics, how many lyrics it holds, and
// the answer that lets the shell spread them over the selected notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ui {
class Frame;
}

enum class InsertLyricsAnswer : uint8_t { Cancel = 0, Insert = 1 };

// "{n} lyric" for one, "{n} lyrics" otherwise.
std::string lyric_count_label(size_t n);

// The modal window over `text` (edited in place). `answer` is set when a
// button is clicked; the return value is whether the window was dismissed
// (a click beside it, or Escape while it is the topmost modal).
bool draw_insert_lyrics_dialog(ui::Frame& frame, std::string& text, std::optional<InsertLyricsAnswer>& answer);
// "Insert" (only with at least one lyric) and "Cancel".
void insert_lyrics_buttons(size_t count, std::optional<InsertLyricsAnswer>& answer);
