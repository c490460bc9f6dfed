// The update state each frame, the two notices' bodies, and the requests of
// the inspector and the track list. When a notice is due, what the inspector's
// requests do and the audio import come with the worker-results work; until
// then no notice is due and the requests change nothing.
#include <fmt/format.h>
#include <imgui.h>

#include "dialogs/menu_bar.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "shell/shell_rules.h"
#include "shell/status_line.h"
#include "ui/frame.h"

namespace {
constexpr unsigned kErrorText = 0xFF9AB3FF;  // 255, 179, 154

void notes_lines(const std::vector<std::string>& notes) {
    if (notes.empty()) return;
    if (ImGui::IsItemHovered()) {
        std::string all;
        for (size_t i = 0; i < notes.size(); ++i) {
            if (i > 0) all += '\n';
            all += notes[i];
        }
        ImGui::SetTooltip("%s", all.c_str());
    }
    ImGui::SameLine();
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, colors::kMutedText, notes.front());
}

void error_line(const std::optional<std::string>& error) {
    if (!error) return;
    ImGui::SameLine();
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, kErrorText,
                  fmt::format("It did not work: {}.", *error));
}

}  // namespace

void App::poll_updates(ui::Frame&) {
    if (update_state) update_state->poll();
}

std::optional<feed::Release> App::update_notice_due() const { return std::nullopt; }
std::optional<engines::EngineOffer> App::engine_offer() const { return std::nullopt; }
void App::run_inspector_request(const std::optional<InspectorRequest>& request) {
    if (request && request->kind == InspectorRequest::Kind::PreviewVoice) preview_voice();
}

void engine_notice(App& app, const engines::EngineOffer& offer, ui::Frame& frame) {
    ImGui::AlignTextToFramePadding();
    colored_label(FontFamily::Strong, ui::kDefaultFontSize, colors::kPrimaryText,
                  engine_notice_heading(offer.needed, offer.engine.version));
    if (!offer.needed) notes_lines(offer.engine.notes);
    if (app.update_state) error_line(app.update_state->engine_download_error);
    ImGui::SameLine();
    engine_update_buttons(app, offer.needed, offer.engine.version, frame);
}

void update_notice(App& app, const feed::Release& release, ui::Frame& frame) {
    ImGui::AlignTextToFramePadding();
    colored_label(FontFamily::Strong, ui::kDefaultFontSize, colors::kPrimaryText,
                  fmt::format("{} {} {} is available.", kProductWord, kEditionWord, release.version));
    notes_lines(release.notes);
    if (app.update_state) error_line(app.update_state->app_download_error);
    ImGui::SameLine();
    app_update_buttons(app, frame);
}
