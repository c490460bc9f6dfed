/*
 * Draws the start window: a main column with the open buttons, the recent projects and a footer,
 * and beside it a news column when there are posts. Each frame draws from the input and writes
 * clicks into StartWindowOutput, with a chosen recent project's path going to `pending_open_path`;
 * nothing is opened, removed from the list or followed here. While drawing, the helpers also note
 * controls by name and add nodes to the frame's accessibility list. The main column's width is
 * measured before it is drawn, whereas the news area takes its height from what it held in the
 * frame before.
 */
#include "dialogs/start_window.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "dialogs/unsaved_changes.h"
#include "import/import.h"
#include "inspector/blocks.h"
#include "inspector/inspector.h"
#include "model/project_file.h"
#include "ui/frame.h"
#include "widgets/fonts.h"
#include "widgets/widgets.h"

namespace {

constexpr float kMainColumnWidth = 460.0f;
constexpr float kNewsColumnWidth = 316.0f;
constexpr float kColumnGap = 22.0f;
constexpr float kNewsMaxHeight = 430.0f;
constexpr float kEntryPadX = 4.0f;
constexpr float kEntryPadY = 2.0f;

void grey_label(float size, std::string_view text) {
    colored_label(FontFamily::Proportional, size, ui::colour(ui::Colour::MutedText).packed(), text);
}

// Plain text has no response to describe, so its node is added to the frame's list directly.
void access_label(ui::Frame& frame, std::string_view text) {
    frame.access.nodes.push_back(ui::AccessNode{ui::AccessRole::Label, std::string(text), true, false});
}

// A button at least `min_size` with the emphasised text.
bool strong_button(ui::Frame& frame, const char* label, ImVec2 min_size, std::string_view hover = {}) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = ImGui::CalcTextSize(label);
    // The minimum gives way to a long label: text 130 wide with a padding of 4 makes a button 138
    // wide even if 120 was asked for.
    const ImVec2 size(std::max(min_size.x, text.x + style.FramePadding.x * 2.0f),
                      std::max(min_size.y, text.y + style.FramePadding.y * 2.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Highlight).packed());
    const ui::Response r = widgets::button_enabled(label, true, size);
    // Popped before the hover text is handled, so that the highlight colour applies to the button
    // alone.
    ImGui::PopStyleColor();
    note_control(label);
    widgets::hover_text(r, hover);
    widgets::describe_for_accessibility(frame, r, ui::AccessNode{ui::AccessRole::Button, label, true, false});
    return r.clicked;
}

// `label` is what is shown and announced, while `control_name` is what is noted; they differ where
// a label repeats, as with "remove 0" and "remove 1".
bool plain_button(ui::Frame& frame, const char* label, std::string_view control_name, bool small = false) {
    const bool clicked = small ? ImGui::SmallButton(label) : ImGui::Button(label);
    note_control(control_name);
    frame.access.nodes.push_back(ui::AccessNode{ui::AccessRole::Button, label, true, false});
    return clicked;
}

// A button without a frame showing `text` (any characters, drawn as they are)
// in the emphasised colour; faded and unclickable when disabled. The hover
// fill shows only while it can be clicked.
ui::Response frameless_text_button(ui::Frame& frame, std::string_view id, std::string_view text, bool enabled) {
    // Measured and drawn by start and end pointers, so the text needs no terminator and a "##" in
    // a file name is not cut off as ImGui does in labels. The identity comes from `id` instead.
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(text_size.x + 2.0f * kEntryPadX, text_size.y + 2.0f * kEntryPadY);
    const ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    const ui::Response r = ui::interact(std::string(id).c_str(), rect, ui::Sense::Click, enabled);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (enabled && r.contains_pointer())
        draw->AddRectFilled(rect.Min, rect.Max, ui::colour(ui::Colour::ListEntryHovered).packed(), 3.0f);
    ImU32 colour = ui::colour(ui::Colour::Highlight).packed();
    if (!enabled) {
        // The draw list takes a colour as given, so the style's alpha for disabled items is
        // multiplied in by hand.
        ImVec4 faded = ImGui::ColorConvertU32ToFloat4(ui::colour(ui::Colour::Highlight).packed());
        faded.w *= ImGui::GetStyle().DisabledAlpha;
        colour = ImGui::ColorConvertFloat4ToU32(faded);
    }
    draw->AddText(ImVec2(pos.x + kEntryPadX, pos.y + kEntryPadY), colour, text.data(), text.data() + text.size());
    widgets::describe_for_accessibility(frame, r,
                                        ui::AccessNode{ui::AccessRole::Button, std::string(text), enabled, false});
    return r;
}

// A separator line across the column only (the toolkit's would run on under
// the News column).
void column_rule(float width) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y), ImVec2(pos.x + width, pos.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    // Drawing a line does not move the cursor; this reserves its one pixel of height in the
    // layout.
    ImGui::ItemSize(ImVec2(width, 1.0f));
}

// The main column's width: at least 460, wider when a recent entry needs it.
float main_column_width(const StartWindowInput& in) {
    float width = kMainColumnWidth;
    for (size_t i = 0; i < in.recent.size(); ++i) {
        // An entry without a matching flag counts as present, so a `present` list shorter than
        // `recent` is allowed. recent_list uses the same rule, and the two must agree for the
        // width to fit.
        const bool present = i >= in.present.size() || in.present[i];
        const RecentEntryView view = recent_entry_view(in.recent[i], present);
        // The name has padding on both sides, so 500 pixels of text need 508. The folder line
        // below is only indented on the left and adds it once.
        width = std::max(width, ImGui::CalcTextSize(view.name.c_str()).x + 2.0f * kEntryPadX);
        // Opened after the name is measured and closed at the end of each round, so names are
        // measured in the normal font and folders in the small one.
        FontScope small(FontFamily::Proportional, 12);
        width = std::max(width, ImGui::CalcTextSize(view.folder_line.c_str()).x + kEntryPadX);
    }
    return width;
}

void recent_list(ui::Frame& frame, StartWindowOutput& out, const StartWindowInput& in,
                 std::optional<std::filesystem::path>& pending_open_path) {
    if (in.recent.empty()) {
        grey_label(ui::kDefaultFontSize, kEmptyRecentText);
        access_label(frame, kEmptyRecentText);
        return;
    }
    for (size_t i = 0; i < in.recent.size(); ++i) {
        const bool present = i >= in.present.size() || in.present[i];
        const RecentEntryView view = recent_entry_view(in.recent[i], present);
        // Every entry uses the same "##entry" id and the same remove label; the index makes them
        // distinct.
        ImGui::PushID(static_cast<int>(i));
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const ui::Response name = frameless_text_button(frame, "##entry", view.name, view.present);
        note_control_rect(fmt::format("recent {}", i), name.rect);
        widgets::hover_text(name, view.hover);
        // A missing project's name is a disabled button, and its hover text still has to tell
        // which path was not found.
        widgets::hover_text_when_disabled(name, view.hover);
        // The grey line sits right under the name, aligned with its text.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kEntryPadX);
        grey_label(12, view.folder_line);
        access_label(frame, view.folder_line);
        if (name.clicked && view.present) {
            // Takes the full stored path, as the name shown is only its last part.
            pending_open_path = std::filesystem::path(in.recent[i]);
            out.action = PendingAction::OpenPath;
        }
        if (!view.present) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kEntryPadX);
            // Only the index is handed out. The list itself stays as it is, so the loop can go on.
            if (plain_button(frame, "Remove from the list", fmt::format("remove {}", i), true)) out.remove = i;
        }
        add_space(4);
        ImGui::PopID();
    }
}

}  // namespace

// Both measuring and drawing call this, so they work on the same texts. "/songs/demo" gives the
// name "demo" and the folder "/songs", or "not found: /songs" when it is missing.
RecentEntryView recent_entry_view(const std::string& path, bool present) {
    const std::filesystem::path p(path);
    RecentEntryView view;
    const std::string last = p.filename().string();
    // A path ending in a separator has no file name; the whole path is shown then, so that the
    // entry is never blank for it.
    view.name = last.empty() ? path : last;
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string();
    view.present = present;
    view.folder_line = present ? folder : fmt::format("not found: {}", folder);
    view.hover = present ? path : fmt::format("Not found: {}", path);
    return view;
}

// Decides both whether the link is drawn and whether it can be clicked; a post with an empty link
// or another scheme shows its text only.
bool post_has_read_more(const feed::Post& post) { return post.link.starts_with("https://"); }

const std::string& open_hover_text() {
    // Built on the first call and kept, so the returned reference stays valid and later calls cost
    // nothing.
    static const std::string text = [] {
        const std::span<const SongFormat> formats = song_formats();
        std::string editors;
        for (size_t i = 0; i < formats.size(); ++i) {
            // The last name is joined with " or ", the earlier ones with commas: three editors A,
            // B and C become "A, B or C", two become "A or B".
            if (i > 0) editors += i + 1 == formats.size() ? " or " : ", ";
            editors += formats[i].editor;
        }
        return fmt::format("A {} or a song from {}", kProjectTypeName, editors);
    }();
    return text;
}

std::vector<feed::Post> start_window_posts(const std::optional<feed::Feed>& feed) {
    if (!feed) return {};
    // Limits the count to what the feed holds, so a short feed never makes the range below run
    // past its end. The posts taken are the first ones, in feed order.
    const size_t n = std::min(feed->news.size(), kStartWindowPosts);
    return std::vector<feed::Post>(feed->news.begin(), feed->news.begin() + static_cast<std::ptrdiff_t>(n));
}

void draw_start_wordmark() {
    FontScope logo(FontFamily::Logo, 32);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Highlight).packed());
    ImGui::TextUnformatted("TES");
    ImGui::PopStyleColor();
    // No spacing at all, so that the two coloured halves read as one word.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Accent).packed());
    ImGui::TextUnformatted("SARYN");
    ImGui::PopStyleColor();
}

void start_window_open_buttons(ui::Frame& frame, StartWindowOutput& out) {
    if (strong_button(frame, "New project", ImVec2(120, 30))) out.action = PendingAction::New;
    ImGui::SameLine();
    if (strong_button(frame, "Open...", ImVec2(120, 30), open_hover_text())) out.action = PendingAction::Open;
}

void start_window_close_button(ui::Frame& frame, StartWindowOutput& out) {
    if (plain_button(frame, "Close", "Close")) out.close = true;
}

void start_window_footer(ui::Frame& frame, StartWindowOutput& out, float column_width) {
    // Kept before the checkbox moves the cursor, because the Close button is aligned to the column
    // and not to the checkbox.
    const float row_left = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    bool value = out.show_start;
    const std::string label(kShowStartLabel);
    const ui::Response box = widgets::checkbox_enabled(label, value, true);
    note_control("show_start");
    // Described after the checkbox has run, so the node carries the state after a click in this
    // frame.
    widgets::describe_for_accessibility(frame, box, ui::AccessNode{ui::AccessRole::CheckBox, label, true, value});
    out.show_start = value;
    const float close_width = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::SameLine();
    // Puts Close at the column's right end: from 8, with a width of 460 and a button of 45, it
    // stands at 423. The max keeps it right of the checkbox when the label reaches further than
    // that.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_left + column_width - close_width));
    start_window_close_button(frame, out);
}

void start_window_main_column(ui::Frame& frame, StartWindowOutput& out, const StartWindowInput& in,
                              std::optional<std::filesystem::path>& pending_open_path) {
    // Measured once, then shared by the column's spacer, the rule and the footer so that they end
    // at the same right edge.
    const float width = main_column_width(in);
    ImGui::BeginGroup();
    // The column's width and its first space of 10.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The empty Dummy is already followed by the item spacing, which is therefore subtracted: with
    // a spacing of 4, only 6 more are added to reach 10.
    add_space(10 - ImGui::GetStyle().ItemSpacing.y);
    draw_start_wordmark();
    const std::string version_line = fmt::format("Tessaryn {}", in.version);
    grey_label(ui::kDefaultFontSize, version_line);
    access_label(frame, version_line);
    add_space(12);
    start_window_open_buttons(frame, out);
    add_space(14);
    colored_label(FontFamily::Strong, 14, ui::colour(ui::Colour::Text).packed(), "Recent projects");
    column_rule(width);
    recent_list(frame, out, in, pending_open_path);
    add_space(8);
    start_window_footer(frame, out, width);
    ImGui::EndGroup();
}

void news_items(ui::Frame& frame, StartWindowOutput& out, std::span<const feed::Post> posts, float width) {
    // The wrap position is an x inside the window and not a width, so the cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    for (size_t i = 0; i < posts.size(); ++i) {
        const feed::Post& post = posts[i];
        // "##read_more" is the same in every post; the index separates the links.
        ImGui::PushID(static_cast<int>(i));
        {
            FontScope title(FontFamily::Strong, 15);
            // Passed through "%s" so that a percent sign in a post is printed and not read as a
            // format; the date and paragraphs do the same.
            ImGui::TextWrapped("%s", post.title.c_str());
        }
        access_label(frame, post.title);
        {
            FontScope small(FontFamily::Proportional, 12);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
            ImGui::TextWrapped("%s", post.date.c_str());
            ImGui::PopStyleColor();
        }
        for (const std::string& paragraph : post.text) ImGui::TextWrapped("%s", paragraph.c_str());
        if (post_has_read_more(post)) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Accent).packed());
            ImGui::TextUnformatted("Read more");
            ImGui::PopStyleColor();
            // Has to be read right after the text is drawn, as ImGui keeps the rectangle of the
            // last item only. The plain text becomes clickable through the interaction laid over
            // it.
            const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            const ui::Response link = ui::interact("##read_more", rect, ui::Sense::Click, true);
            if (link.contains_pointer()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.Min.x, rect.Max.y), rect.Max,
                                                    ui::colour(ui::Colour::Accent).packed());
            }
            widgets::hover_text(link, post.link);
            note_control_rect(fmt::format("Read more {}", i), rect);
            widgets::describe_for_accessibility(frame, link,
                                                ui::AccessNode{ui::AccessRole::Button, "Read more", true, false});
            if (link.clicked) out.open_link = post.link;
        }
        add_space(12);
        ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
}

void draw_news_panel(ui::Frame& frame, StartWindowOutput& out, std::span<const feed::Post> posts) {
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(kNewsColumnWidth, 0.0f));
    add_space(16 - ImGui::GetStyle().ItemSpacing.y);
    colored_label(FontFamily::Strong, 18, ui::colour(ui::Colour::Text).packed(), "News");
    access_label(frame, "News");
    add_space(6);
    push_panel_scroll_style();
    // The area keeps its width and is as tall as what it held last frame, up
    // to its limit; beyond that it scrolls.
    const ImGuiID height_key = ImGui::GetID("news_height");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Nothing is stored on the first frame, so the area starts at 430. If the posts take 200, that
    // is stored and the next frame uses 200; if they take 600, the area stays at 430 and scrolls.
    const float height = std::min(kNewsMaxHeight, storage->GetFloat(height_key, kNewsMaxHeight));
    // ImGui reads a height of 0 as all the space left, so at least 1 is passed.
    if (ImGui::BeginChild("news", ImVec2(kNewsColumnWidth, std::max(height, 1.0f)), false)) {
        const float top = ImGui::GetCursorPosY();
        // The posts wrap 4 pixels short of the scrollbar while there is one, which can itself
        // change their height.
        const float scrollbar = ImGui::GetCurrentWindow()->ScrollbarY ? ImGui::GetStyle().ScrollbarSize + 4.0f : 0.0f;
        news_items(frame, out, posts, kNewsColumnWidth - scrollbar);
        const float content = ImGui::GetCursorPosY() - top;
        // Compared before the new height is stored. A difference asks for another frame, so the
        // area settles without waiting for input; once the height stays the same, the requests
        // stop.
        if (content != storage->GetFloat(height_key, kNewsMaxHeight)) frame.repaint.request();
        storage->SetFloat(height_key, content);
    }
    // Called whatever BeginChild returned, as ImGui requires for child windows.
    ImGui::EndChild();
    pop_panel_scroll_style();
    ImGui::EndGroup();
    note_control("news");
}

void draw_start_window(ui::Frame& frame, StartWindowOutput& out, const StartWindowInput& in,
                       std::optional<std::filesystem::path>& pending_open_path) {
    // The outer group joins both columns into one item, so the note at the end covers the whole
    // window's content.
    ImGui::BeginGroup();
    start_window_main_column(frame, out, in, pending_open_path);
    if (!in.posts.empty()) {
        // The main column was closed as a group, so the news starts level with its top and not
        // beside its last line.
        ImGui::SameLine(0.0f, kColumnGap);
        draw_news_panel(frame, out, in.posts);
    }
    ImGui::EndGroup();
    note_control("start_window");
}
