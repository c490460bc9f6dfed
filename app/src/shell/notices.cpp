// The update state each frame (its results, the installer that is ready, an
// engine that arrived, the last engine error), when each notice is due, and
// the two notices' bodies. The inspector's requests are in voice_dialogs.cpp.
#include "shell/notices.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "dialogs/notice_buttons.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "shell/dialog_actions.h"
#include "shell/product.h"
#include "shell/status_line.h"
#include "ui/frame.h"
#include "version.h"

namespace {

// Puts the first note behind the item just drawn and shows all of them, joined by line breaks, in
// a tooltip over that item. The early return also guards `notes.front()`, which needs at least one
// note.
void notes_lines(const std::vector<std::string>& notes) {
    if (notes.empty()) return;
    // The hover test applies to the item drawn last, here the notice's heading. It must stay above
    // the label below, or it would test the note instead.
    if (ImGui::IsItemHovered()) {
        std::string all;
        for (size_t i = 0; i < notes.size(); ++i) {
            if (i > 0) all += '\n';
            all += notes[i];
        }
        // The notes go through "%s" so that a percent sign in one is not read as a format.
        ImGui::SetTooltip("%s", all.c_str());
    }
    ImGui::SameLine();
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
                  notes.front());
}

void error_line(const std::optional<std::string>& error) {
    if (!error) return;
    ImGui::SameLine();
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::ErrorText).packed(),
                  fmt::format("It did not work: {}.", *error));
}

}  // namespace

std::optional<feed::Release> update_release_due(const updates::UpdateState& state, std::string_view skip_version,
                                                std::string_view running_version) {
    // Putting the notice off wins over everything else. The order of the tests also makes sure
    // that both optionals are filled before the next line reads through them.
    if (state.update_later || !state.held_feed || !state.held_feed->free) return std::nullopt;
    const feed::Release& release = *state.held_feed->free;
    if (!feed::is_newer_version(release.version, running_version)) return std::nullopt;
    // The skip is an exact text match, so with 0.8.0 skipped a newer 0.8.1 is still offered.
    if (release.version == skip_version) return std::nullopt;
    return release;
}

std::optional<engines::EngineOffer> engine_offer_due(const updates::UpdateState& state,
                                                     const std::vector<TrackData>& tracks, uint32_t skip_engine) {
    if (state.engine_later) return std::nullopt;
    // A running download is answered before the held feed and `skip_engine` are looked at, so
    // neither can take its notice away. Only `engine_later` hides it.
    if (state.engine_download) return engines::EngineOffer{state.engine_download->engine, false};
    if (!state.held_feed) return std::nullopt;
    // Audio tracks are left out, since their engine version says nothing about singing. The list
    // may hold duplicates, and it is empty for a song without vocal tracks.
    std::vector<uint32_t> versions;
    for (const TrackData& t : tracks) {
        if (!t.audio) versions.push_back(t.engine_version);
    }
    return engines::choose_engine_offer(state.held_feed->engines, versions, skip_engine);
}

void App::poll_updates(ui::Frame& frame) {
    // Cleared before the early return, so the flag holds for one frame only. `update_notice_due`
    // reads it and must run after this method in the frame.
    installer_run_this_frame = false;
    if (!update_state) return;
    // The menu bar and the toolbar were drawn before the results were taken.
    if (update_state->poll()) frame.repaint.request();
    // A downloaded installer: started at once, or after the unsaved-changes
    // question.
    if (update_state->installer_path && !pending_action) {
        // Unsaved changes only set the pending action here. The outer test keeps a question that
        // is already waiting from being replaced, and lets the installer wait until it is
        // answered.
        if (changed) {
            pending_action = PendingAction::InstallUpdate;
        } else {
            run_action(PendingAction::InstallUpdate, &frame);
            // `run_action` may itself leave an action pending. Only when it leaves none does the
            // update notice stay away for this frame.
            installer_run_this_frame = !pending_action;
        }
    }
    // If an engine also arrived in this frame, its message below replaces this error in the status
    // line.
    if (std::optional<std::string> error = engines::take_last_engine_error()) status_text = std::move(*error);
    if (update_state->engine_installed) {
        // Lowered at once, so an arrival is announced in one frame and not again in the next.
        update_state->engine_installed = false;
        const uint32_t version = update_state->engine_installed_version;
        // True when at least one vocal track asks for exactly this version; a track on any other
        // version does not count.
        const bool sung_here = std::any_of(project.tracks.begin(), project.tracks.end(),
                                           [&](const TrackData& t) { return !t.audio && t.engine_version == version; });
        if (sung_here) {
            status_text = fmt::format("Engine v{} is here and sings this song.", version);
            // Playback stops only when this song uses the new engine; otherwise it goes on
            // undisturbed.
            if (playback) stop_playback();
        } else {
            status_text =
                fmt::format("Engine v{} is here. New tracks use it; for this song, pick it in the Voice tab.", version);
        }
    }
}

std::optional<feed::Release> App::update_notice_due() const {
    if (!update_state || installer_run_this_frame) return std::nullopt;
    return update_release_due(*update_state, settings.skip_version, kAppVersion);
}

std::optional<engines::EngineOffer> App::engine_offer() const {
    if (!update_state) return std::nullopt;
    return engine_offer_due(*update_state, project.tracks, settings.skip_engine);
}

namespace {

// The buttons first, at the right end of the line; the text then runs from the
// left and is cut where the buttons begin, so a long note never runs under them.
template <class Buttons, class Text>
void notice_row(Buttons buttons, Text text) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // `buttons` draws and returns the screen x of its left edge. Drawing moves the cursor, so it
    // is set back to the start before the text. Running first also means the text reads the update
    // state as the buttons left it.
    const float buttons_left = buttons();
    ImGui::SetCursorScreenPos(start);
    ImGui::AlignTextToFramePadding();
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // With the buttons at 400 and an item spacing of 8, the text ends at 384. On a very narrow
    // line the lower bound keeps the right edge from falling left of the start.
    const float text_right = std::max(start.x, buttons_left - ImGui::GetStyle().ItemSpacing.x * 2.0f);
    // Only the right edge is new; the other three come from the window. The last argument
    // intersects with the clip rectangle in force, so the text cannot gain room. Each push needs
    // the pop below.
    ImGui::PushClipRect(ImVec2(window->ClipRect.Min.x, window->ClipRect.Min.y),
                        ImVec2(text_right, window->ClipRect.Max.y), true);
    text();
    ImGui::PopClipRect();
}

}  // namespace

void engine_notice(App& app, const engines::EngineOffer& offer, ui::Frame& frame) {
    notice_row([&] { return engine_update_buttons(app, offer, frame); },
               [&] {
                   colored_label(FontFamily::Strong, ui::kDefaultFontSize, ui::colour(ui::Colour::Text).packed(),
                                 engine_notice_heading(offer.needed, offer.engine.version));
                   // A needed engine shows its heading without notes; they belong to offers the
                   // user is free to decline.
                   if (!offer.needed) notes_lines(offer.engine.notes);
                   // The App may run without an update state, so the pointer is tested before the
                   // error is read.
                   if (app.update_state) error_line(app.update_state->engine_download_error);
               });
}

void update_notice(App& app, const feed::Release& release, ui::Frame& frame) {
    notice_row([&] { return app_update_buttons(app, release, frame); },
               [&] {
                   colored_label(FontFamily::Strong, ui::kDefaultFontSize, ui::colour(ui::Colour::Text).packed(),
                                 fmt::format("{} {} {} is available.", kProductWord, kEditionWord, release.version));
                   notes_lines(release.notes);
                   if (app.update_state) error_line(app.update_state->app_download_error);
               });
}
