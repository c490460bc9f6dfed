// The start window: the wordmark and version, "New project" and "Open...",
// the recent projects, the start-up check box, and beside them up to four
// news posts of the held feed. The body only writes a StartWindowOutput (and,
// for a recent entry, the path to open); the shell acts on it after drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed.h"

enum class PendingAction : uint8_t;  // dialogs/unsaved_changes.h
namespace ui {
class Frame;
}

// One frame's answer of the window, set up by the shell before drawing.
struct StartWindowOutput {
    std::optional<PendingAction> action;  // New, Open or OpenPath
    std::optional<size_t> remove;         // a recent-list index
    bool show_start = true;               // the check box
    bool close = false;                   // "Close" (starts as: Escape pressed this frame)
    // "Read more" was clicked: the address the shell opens in the browser.
    std::optional<std::string> open_link;
};

// What one recent entry shows: the name on its button, the grey line below,
// the button's hover text, and whether it can be opened.
struct RecentEntryView {
    std::string name;
    std::string folder_line;
    std::string hover;
    bool present = true;
    bool operator==(const RecentEntryView&) const = default;
};
// The name is the path's last component (the whole path when it has none),
// the folder its parent folder (empty when it has none); a missing file shows
// "not found: {folder}" and the hover text "Not found: {path}".
RecentEntryView recent_entry_view(const std::string& path, bool present);

// Whether a post gets "Read more": only a link beginning with "https://".
bool post_has_read_more(const feed::Post& post);

inline constexpr size_t kStartWindowPosts = 4;
// The first four posts of the held feed's news, in feed order; none without a feed.
std::vector<feed::Post> start_window_posts(const std::optional<feed::Feed>& feed);

// The hover text of "Open...", naming every type it opens: the project's and
// the editors of the song formats, as "A Tessaryn project or a song from
// OpenUtau, UTAU, Synthesizer V or VOCALOID".
const std::string& open_hover_text();
inline constexpr std::string_view kEmptyRecentText = "Projects you open or save show up here.";
inline constexpr std::string_view kShowStartLabel = "Show this window when Tessaryn opens";

// What the window draws from, besides the output it writes.
struct StartWindowInput {
    const std::vector<std::string>& recent;  // the setting `recent`, newest first
    const std::vector<bool>& present;        // per entry; an entry beyond it counts as present
    std::span<const feed::Post> posts;       // at most four
    std::string_view version;                // the running version text
};

// The window's content (inside the modal the shell opens).
void draw_start_window(ui::Frame& frame, StartWindowOutput& out, const StartWindowInput& in,
                       std::optional<std::filesystem::path>& pending_open_path);

// Its pieces.
void start_window_main_column(ui::Frame& frame, StartWindowOutput& out, const StartWindowInput& in,
                              std::optional<std::filesystem::path>& pending_open_path);
void draw_start_wordmark();
void start_window_open_buttons(ui::Frame& frame, StartWindowOutput& out);
void start_window_footer(ui::Frame& frame, StartWindowOutput& out, float column_width);
void start_window_close_button(ui::Frame& frame, StartWindowOutput& out);
void draw_news_panel(ui::Frame& frame, StartWindowOutput& out, std::span<const feed::Post> posts);
void news_items(ui::Frame& frame, StartWindowOutput& out, std::span<const feed::Post> posts, float width);
