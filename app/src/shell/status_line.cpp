/*
 * Draws the status text at the left and the note count at the right of one line, and words the
 * engine notice. status_panel calls status_line, which calls render_info_label last, since the
 * label places itself on the line of the item before it.
 */
#include "shell/status_line.h"

#include <fmt/format.h>
#include <imgui.h>

#include "inspector/blocks.h"
#include "model/engine_versions.h"
#include "shell/song_texts.h"

void render_info_label(const std::vector<TrackData>& tracks) {
    const std::string text = render_info_text(tracks);
    FontScope font(FontFamily::Proportional, 12);
    // Measured after the font is set, because CalcTextSize uses the current font.
    const float width = ImGui::CalcTextSize(text.c_str()).x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    // The cursor only moves right: when the status text already reaches into the label's place,
    // the label follows it instead of covering it.
    if (ImGui::GetCursorPosX() < right - width) ImGui::SetCursorPosX(right - width);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void status_line(const std::vector<TrackData>& tracks, const std::string& status_text) {
    {
        FontScope font(FontFamily::Proportional, 12);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::DimText).packed());
        ImGui::TextUnformatted(status_text.c_str());
        ImGui::PopStyleColor();
    }
    render_info_label(tracks);
}

void status_panel(const std::vector<TrackData>& tracks, const std::string& status_text) {
    status_line(tracks, status_text);
}

std::string engine_notice_heading(bool needed, uint32_t offered) {
    if (!needed) return fmt::format("Engine v{} is available.", offered);
    const std::vector<uint32_t> available = engine_versions_here();
    return fmt::format("This song was made with engine v{}, which is not on this PC. v{} sings it for now.", offered,
                       engine_that_sings(offered, available));
}
