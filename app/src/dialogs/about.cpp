/*
 * Draws the body of the About window: a filled band with three texts, then an indented column with
 * the note and a two-button footer. draw_about_dialog runs the pieces from top to bottom, and each
 * leaves the ImGui cursor where the next one starts. The band's texts are painted at computed
 * screen positions, while the note and the buttons go through ordinary ImGui layout. Clicks come
 * back through AboutFlags, and what is drawn is also recorded as accessibility nodes on the frame.
 */
#include "dialogs/about.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "inspector/blocks.h"
#include "ui/frame.h"
#include "ui/painter.h"
#include "widgets/widgets.h"

namespace {

constexpr float kHeaderInset = 26.0f;
constexpr float kTextLeft = 28.0f, kTextRight = 28.0f, kTextTop = 20.0f, kTextBottom = 20.0f;
// 520 - 28 - 28 = 464, the width to whose right edge the footer aligns "Close".
constexpr float kAboutTextWidth = kAboutWidth - kTextLeft - kTextRight;

// The two booleans are "enabled" and "selected": a label counts as enabled and is never selected.
void access_label(ui::Frame& frame, std::string text) {
    frame.access.nodes.push_back(ui::AccessNode{ui::AccessRole::Label, std::move(text), true, false});
}

// One header text with its top-left corner at `pos`.
void header_text(ui::Frame& frame, ui::Painter& painter, ImVec2 pos, const widgets::TextLayout& layout) {
    painter.text(pos, layout.family, layout.font_size, layout.colour, layout.text);
    access_label(frame, layout.text);
}

// Takes the band's 520 by 190 out of the layout first, so the cursor is already below it when
// painting starts. The texts are then placed from the rectangle's edges, not from the cursor.
void draw_header(ui::Frame& frame, const AboutInput& in) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect rect(pos, ImVec2(pos.x + kAboutWidth, pos.y + kAboutHeaderHeight));
    ImGui::ItemSize(rect.GetSize());
    // Hovered only: a click on it is no click on the window's content.
    ui::interact("##about_header", rect, ui::Sense::Hover);
    ui::DrawListPainter painter = ui::DrawListPainter::current_window(frame.fonts);
    painter.rect_filled(rect.Min, rect.Max, 0.0f, ui::colour(ui::Colour::Accent));

    const widgets::TextLayout mark =
        widgets::layout_text(frame, "TESSARYN", ui::FontFamily::Logo, 58, ui::colour(ui::Colour::OnAccent));
    // Anchored by its bottom edge: a wordmark 60 high starts 190 - 20 - 60 = 110 below the band's
    // top.
    header_text(frame, painter, ImVec2(rect.Min.x + kHeaderInset, rect.Max.y - 20.0f - mark.size.y), mark);
    const widgets::TextLayout version =
        widgets::layout_text(frame, fmt::format("Version {}", in.version), ui::FontFamily::Proportional, 18,
                             ui::colour(ui::Colour::OnAccent));
    // Right-aligned by its measured width: a text 100 wide starts at 520 - 26 - 100 = 394 from the
    // band's left edge.
    header_text(frame, painter, ImVec2(rect.Max.x - kHeaderInset - version.size.x, rect.Min.y + 22.0f), version);
    const widgets::TextLayout engine = widgets::layout_text(
        frame, about_engine_text(in.engines), ui::FontFamily::Proportional, 18, ui::colour(ui::Colour::OnAccent));
    header_text(frame, painter, ImVec2(rect.Max.x - kHeaderInset - engine.size.x, rect.Min.y + 44.0f), engine);
}

}  // namespace

// Takes the first entry without comparing, so the list has to arrive newest first: {23, 21} gives
// "Engine v23".
std::string about_engine_text(std::span<const uint32_t> engines) {
    return fmt::format("Engine v{}", engines.empty() ? 20u : engines.front());
}

void about_close_button(ui::Frame& frame, AboutFlags& flags) {
    const ui::Response r = widgets::button_enabled("Close", true);
    note_control("Close");
    widgets::describe_for_accessibility(frame, r, ui::AccessNode{ui::AccessRole::Button, "Close", true, false});
    if (r.clicked) flags.open = false;
}

void about_footer(ui::Frame& frame, AboutFlags& flags) {
    // Read before the first button moves the cursor, as the position of "Close" is counted from
    // the row's start.
    const float left = ImGui::GetCursorPosX();
    const std::string label = "Open-source licences";
    const ui::Response r = widgets::button_enabled(label, true);
    note_control(label);
    widgets::hover_text(r, kLicencesHover);
    widgets::describe_for_accessibility(frame, r, ui::AccessNode{ui::AccessRole::Button, label, true, false});
    if (r.clicked) flags.open_licences_request = true;
    // The rest of the row, right to left: "Close" at the text frame's right edge.
    const float close_width = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::SameLine();
    // With "Close" 50 wide it starts at left + 414. The maximum keeps it behind the first button
    // when that one reaches further, so the two never overlap.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + kAboutTextWidth - close_width));
    about_close_button(frame, flags);
}

void about_text(ui::Frame& frame, AboutFlags& flags) {
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
                  kBetaNote);
    access_label(frame, std::string(kBetaNote));
    add_space(14);
    about_footer(frame, flags);
}

void draw_about_dialog(ui::Frame& frame, const AboutInput& in, AboutFlags& flags) {
    // Holds for header and text alike, with the horizontal spacing unchanged; the pop at the end
    // has to match it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    ImGui::BeginGroup();
    draw_header(frame, in);
    // The text frame: its margins around a column as wide as the header leaves.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The cursor moves before the group begins because a group takes its start as the left edge of
    // its later lines; the footer would otherwise fall back to the window's edge.
    ImGui::SetCursorScreenPos(ImVec2(top.x + kTextLeft, top.y + kTextTop));
    ImGui::BeginGroup();
    about_text(frame, flags);
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so this is the bottom of the column
    // whatever height its text took.
    const float bottom = ImGui::GetItemRectMax().y + kTextBottom;
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    // Moving the cursor alone does not enlarge the content. This empty item does, so the outer
    // group includes the bottom margin and the full width.
    ImGui::Dummy(ImVec2(kAboutWidth, 0.0f));
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}
