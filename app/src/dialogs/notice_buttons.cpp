/*
 * Draws the row of controls for an offered release and the one for an offered engine. Each row
 * owns a RightToLeft object that keeps the next free right edge; the helpers ask it for a place,
 * draw one item there and note it under the row's prefix, so the order of calls is the order on
 * screen from right to left. Whether the update state holds a running download decides if a row
 * offers choices or shows that download. Clicks act on that state at once, except a skip, which
 * travels back in the returned answer.
 */
#include "dialogs/notice_buttons.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/numeric.h"
#include "inspector/blocks.h"
#include "ui/frame.h"
#include "updates/update_state.h"
#include "widgets/fonts.h"
#include "widgets/widgets.h"

namespace {

constexpr float kBarWidth = 220.0f;
constexpr float kMegabyte = 1048576.0f;

// Places widgets from the right end of the current line leftwards, each
// centred on the line's height.
class RightToLeft {
public:
    // `name` prefixes the names the widgets are noted under ("update", "engine").
    explicit RightToLeft(std::string name) : name_(std::move(name)) {
        // The line's geometry is read once here, so a row has to be created while the cursor still
        // stands on the notice's line.
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        x_ = window->WorkRect.Max.x;
        top_ = ImGui::GetCursorScreenPos().y;
        height_ = ImGui::GetFrameHeight();
        start_ = ImGui::GetCursorScreenPos();
    }
    // The cursor goes back to where the row began: the notice's text is
    // drawn on the same line, left of the row.
    ~RightToLeft() { ImGui::SetCursorScreenPos(start_); }
    RightToLeft(const RightToLeft&) = delete;
    RightToLeft& operator=(const RightToLeft&) = delete;

    // Moves the cursor to where the next widget of `size` stands.
    void place(ImVec2 size) {
        placed_ = true;
        // With the right end at 800 and a spacing of 8, a 60 wide widget stands at 740 and leaves
        // x_ at 732; a 100 wide one then stands at 632 and leaves 624. left() adds the last gap
        // back and gives 632.
        x_ -= size.x;
        ImGui::SetCursorScreenPos(ImVec2(x_, top_ + (height_ - size.y) * 0.5f));
        x_ -= ImGui::GetStyle().ItemSpacing.x;
    }
    float height() const { return height_; }
    // The left edge of what was placed (the right end while nothing was).
    float left() const { return placed_ ? x_ + ImGui::GetStyle().ItemSpacing.x : x_; }
    void note(std::string_view label) const { note_control(name_ + ": " + std::string(label)); }
    void note_rect(std::string_view label, const ImRect& rect) const {
        note_control_rect(name_ + ": " + std::string(label), rect);
    }

private:
    std::string name_;
    float x_ = 0.0f;
    float top_ = 0.0f;
    float height_ = 0.0f;
    bool placed_ = false;
    ImVec2 start_{0.0f, 0.0f};
};

bool plain_button(RightToLeft& row, const char* label, const char* hover) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The place is reserved before the button is drawn, so the width is worked out from the label
    // in the current font plus the padding on both sides.
    row.place(ImVec2(ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f, row.height()));
    const ui::Response r = widgets::button_enabled(label, true);
    row.note(label);
    if (hover) widgets::hover_text(r, hover);
    return r.clicked;
}

// The main action: strong dark text on the accent fill, framed at all times.
bool action_button(RightToLeft& row, const char* label, const char* hover) {
    // Must be in force before plain_button measures the label, or the reserved width would be that
    // of another font.
    FontScope font(FontFamily::Strong, ui::kDefaultFontSize);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::OnAccent).packed());
    ImGui::PushStyleColor(ImGuiCol_Button, ui::colour(ui::Colour::Accent).packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::colour(ui::Colour::NoticeActionHovered).packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::colour(ui::Colour::Accent).packed());
    ImGui::PushStyleColor(ImGuiCol_Border, ui::colour(ui::Colour::Accent).packed());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool clicked = plain_button(row, label, hover);
    ImGui::PopStyleVar();
    // The count has to match the five colours pushed above.
    ImGui::PopStyleColor(5);
    return clicked;
}

void grey_label(RightToLeft& row, const char* text) {
    row.place(ImGui::CalcTextSize(text));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    row.note(text);
}

void progress_bar(RightToLeft& row, float fraction, const std::string& text) {
    const ImVec2 size(kBarWidth, row.height());
    row.place(size);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect rect(at, ImVec2(at.x + size.x, at.y + size.y));
    // The bar is painted by hand, so the layout is told its size here. ItemAdd returns false when
    // the bar is clipped, and then it is neither drawn nor noted.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(rect, ImGui::GetID("download progress"))) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(rect.Min, rect.Max, ui::colour(ui::Colour::SliderGroove).packed(), 3.0f);
    const float filled = size.x * fraction;
    if (filled > 0.0f) {
        // A partly filled bar ends in a straight edge on the right: a fraction of 0.25 fills 55 of
        // the 220 pixels. Only a full bar rounds that side too.
        const ImDrawFlags corners = fraction >= 1.0f ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersLeft;
        draw->AddRectFilled(rect.Min, ImVec2(rect.Min.x + filled, rect.Max.y), ui::colour(ui::Colour::Accent).packed(),
                            3.0f, corners);
    }
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
    draw->AddText(ImVec2(rect.Min.x + (size.x - text_size.x) * 0.5f, rect.Min.y + (size.y - text_size.y) * 0.5f),
                  ui::colour(ui::Colour::Text).packed(), text.c_str());
    row.note_rect(text, rect);
}

// The returned function captures its own copy of the repaint handle, not the frame, so it does not
// depend on the frame object still existing when it is called.
updates::Repaint repaint_of(const ui::Frame& frame) {
    ui::RepaintHandle handle = frame.repaint;
    return [handle] { handle.request(); };
}

}  // namespace

// For example, 1572864 of 10485760 bytes gives "1.5 of 10.0 MB".
std::string download_progress_text(uint64_t progress, uint64_t total) {
    return fmt::format("{:.1f} of {:.1f} MB", static_cast<float>(progress) / kMegabyte,
                       static_cast<float>(total) / kMegabyte);
}

float download_fraction(uint64_t progress, uint64_t total) {
    // Avoids dividing by zero: with a total of 0, no progress gives an empty bar and any received
    // byte a full one.
    const float whole = total == 0 ? 1.0f : static_cast<float>(total);
    return static_cast<float>(numeric::clamp_ignoring_nan(static_cast<float>(progress) / whole, 0.0, 1.0));
}

NoticeButtons app_update_buttons(updates::UpdateState* update_state, const feed::Release& release, ui::Frame& frame) {
    RightToLeft row("update");
    NoticeButtons answer;
    // Nothing has been placed yet, so left() is the right end of the line and the notice's text
    // may use the whole width.
    if (!update_state) return {row.left(), false};
    updates::UpdateState& state = *update_state;
    if (state.app_download) {
        if (plain_button(row, "Cancel", nullptr)) {
            // Returns straight after the cancel, because the lines below read the download that
            // was just cancelled.
            state.cancel_app_download();
            return {row.left(), false};
        }
        // A missing counter reads as 0 bytes. The value is loaded once, so the bar and its text
        // show the same progress.
        const uint64_t progress = state.app_download->progress ? state.app_download->progress->load() : 0;
        const uint64_t total = state.app_download->total;
        progress_bar(row, download_fraction(progress, total), download_progress_text(progress, total));
        grey_label(row, "Downloading");
        return {row.left(), false};
    }
    if (plain_button(row, "Skip this version", "Do not mention this version again")) answer.skip = true;
    if (plain_button(row, "Later", "Ask again at the next start")) state.update_later = true;
    if (action_button(row, "Update", "Downloads the installer, starts it and closes Tessaryn"))
        state.start_app_download(release, repaint_of(frame));
    // Read after the last button is placed, since each one moves the left edge.
    answer.left = row.left();
    return answer;
}

NoticeButtons engine_update_buttons(updates::UpdateState* update_state, const engines::EngineOffer& offer,
                                    ui::Frame& frame) {
    // Both rows have a "Later" and a "Cancel"; the prefix keeps their noted names apart, as in
    // "engine: Later".
    RightToLeft row("engine");
    NoticeButtons answer;
    if (!update_state) return {row.left(), false};
    updates::UpdateState& state = *update_state;
    if (state.engine_download) {
        if (plain_button(row, "Cancel", nullptr)) {
            state.cancel_engine_download();
            return {row.left(), false};
        }
        grey_label(row, "Downloading");
        return {row.left(), false};
    }
    // For a needed engine the test stops before the button is drawn, so "Later" takes the place at
    // the right end.
    if (!offer.needed && plain_button(row, "Skip this version", "Do not mention this engine again")) answer.skip = true;
    if (plain_button(row, "Later", "Ask again at the next start")) state.engine_later = true;
    if (action_button(row, "Get it", "Your songs keep the engine they were made with"))
        state.start_engine_download(offer.engine, repaint_of(frame));
    answer.left = row.left();
    return answer;
}
