/*
 * Shows the start window and the About window a frame at a time and hands links and folders to the
 * desktop's opener. Each window step gathers the user's answers in a local struct while it draws
 * and applies them only after the modal's end, so settings and flags do not change halfway through
 * a drawing. An opener that fails to start is reported by the caller through the returned result.
 * One that fails later leaves its text in a list shared under a mutex, which opener_failures_step
 * empties into the status line.
 */
#include "shell/window_steps.h"

#include <fmt/format.h>
#include <imgui.h>

#include <system_error>

#include "dialogs/about.h"
#include "dialogs/start_window.h"
#include "model/engine_versions.h"
#include "platform/executable.h"
#include "platform/open_external.h"
#include "shell/app.h"
#include "shell/file_actions.h"
#include "shell/product.h"
#include "ui/frame.h"
#include "ui/modal.h"

Result<void> open_outside(App& app, const std::string& target) {
    // A start the test records is not watched.
    if (app.services.spawn) return platform::open_externally(target, app.services.spawn);
    // The callback captures copies of the shared pointer, the repaint handle and the target, never
    // the App, because it may run after this call has returned.
    std::shared_ptr<OpenerFailures> failures = app.opener_failures;
    const ui::RepaintHandle repaint = app.repaint;
    return platform::open_externally_watched(target, [failures, repaint, target](std::string why) {
        {
            // The lock covers only the append and is released before the repaint request. The
            // request is needed because the text stays in the list until a frame collects it.
            std::lock_guard hold(failures->mutex);
            failures->texts.push_back(fmt::format("Could not open {}: {}", target, why));
        }
        repaint.request();
    });
}

bool opener_failures_step(App& app) {
    std::vector<std::string> texts;
    {
        // Swapping with an empty vector takes each text exactly once and holds the lock only
        // briefly, so the reporting thread hardly waits.
        std::lock_guard hold(app.opener_failures->mutex);
        texts.swap(app.opener_failures->texts);
    }
    if (texts.empty()) return false;
    app.status_text = std::move(texts.back());
    return true;
}

// Entry i of the result belongs to entry i of `settings.recent`; the start window relies on the
// two having the same order and length.
std::vector<bool> recent_presence(App& app, ui::Frame& frame) {
    const std::vector<std::string>& recent = app.settings.recent;
    std::vector<std::filesystem::path> paths(recent.begin(), recent.end());
    // Asked afresh when the window opens or its list changed; otherwise the
    // cache looks again at most once a second.
    if (app.start_window_paths != recent) {
        app.path_status.ask(paths, frame.now_ms, frame.repaint);
        // Remembering the list makes the next frame take the cheaper branch. An empty optional
        // differs even from an empty list, so the first frame after opening still asks.
        app.start_window_paths = recent;
    } else {
        app.path_status.keep_fresh(paths, frame.now_ms, frame.repaint);
    }
    std::vector<bool> present;
    present.reserve(paths.size());
    for (const std::filesystem::path& p : paths) present.push_back(app.path_status.exists(p));
    return present;
}

void start_window_step(App& app, ui::Frame& frame) {
    if (!app.start_window_open || !frame.modals) {
        // Forgetting the list while the window is closed is what makes recent_presence ask afresh
        // at the next opening.
        app.start_window_paths.reset();
        return;
    }
    StartWindowOutput out;
    // Starts from the stored setting, so the comparison after drawing finds a difference only when
    // the user changed the check box.
    out.show_start = app.settings.show_start;
    out.close = frame.enter_escape_pressed().second;
    const std::vector<feed::Post> posts =
        start_window_posts(app.update_state ? app.update_state->held_feed : std::optional<feed::Feed>());
    const std::vector<bool> present = recent_presence(app, frame);
    const StartWindowInput in{app.settings.recent, present, posts, kAppVersion};
    const ui::ModalResult modal = frame.modals->begin("start_window", frame);
    draw_start_window(frame, out, in, app.pending_open_path);
    frame.modals->end();

    if (modal.dismissed) out.close = true;
    if (out.open_link) open_news_link(app, *out.open_link);
    if (out.show_start != app.settings.show_start) {
        app.settings.show_start = out.show_start;
        app.save_settings();
    }
    // The index is checked against the list before erasing. The shortened list no longer equals
    // `start_window_paths`, so presence is asked for again on the next frame the window shows.
    if (out.remove && *out.remove < app.settings.recent.size()) {
        app.settings.recent.erase(app.settings.recent.begin() + static_cast<std::ptrdiff_t>(*out.remove));
        app.save_settings();
    }
    // An action takes precedence over closing. The flag is cleared before the action runs, so an
    // action that opens the start window again is not overruled.
    if (out.action) {
        app.start_window_open = false;
        if (app.changed)
            app.pending_action = *out.action;
        else
            app.run_action(*out.action, &frame);
    } else if (out.close) {
        app.start_window_open = false;
    }
}

std::optional<std::filesystem::path> licences_folder_beside(const std::optional<std::filesystem::path>& executable) {
    // A bare file name has no parent folder and gives nothing; "bin/app" leads to "bin/licenses".
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    std::filesystem::path folder = executable->parent_path() / "licenses";
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

void open_licences_folder(App& app) {
    const std::optional<std::filesystem::path> executable =
        app.services.executable_path ? app.services.executable_path() : platform::executable_path();
    const std::optional<std::filesystem::path> folder = licences_folder_beside(executable);
    if (!folder) {
        app.status_text = std::string(kLicencesMissing);
        return;
    }
    const std::string text = path_to_string(*folder);
    // Only a failure to start is seen here; a later one arrives through opener_failures_step.
    if (Result<void> opened = open_outside(app, text); !opened)
        app.status_text = fmt::format("Could not open {}: {}", text, opened.error());
}

void open_news_link(App& app, const std::string& link) {
    // The window offers only https addresses; anything else is never opened.
    if (!link.starts_with("https://")) return;
    if (Result<void> opened = open_outside(app, link); !opened)
        app.status_text = fmt::format("Could not open {}: {}", link, opened.error());
}

void about_step(App& app, ui::Frame& frame) {
    if (!app.about_open || !frame.modals) return;
    AboutFlags flags;
    const std::vector<uint32_t> engines = engine_versions_here();
    ui::ModalOptions options;
    options.padding = ImVec2(0, 0);
    options.fill = ui::colour(ui::Colour::WindowBackground);
    options.outline = ui::colour(ui::Colour::WindowBorder);
    // ImGui takes a window's rounding when the window begins, so the square corners are pushed
    // around that call alone and do not reach anything drawn inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ui::ModalResult modal = frame.modals->begin("about", frame, options);
    ImGui::PopStyleVar();
    draw_about_dialog(frame, AboutInput{kAppVersion, engines}, flags);
    frame.modals->end();
    // Either the dialog's own flag or a dismissed modal closes the window. A licences request is
    // handled separately below, so it works whether or not the window stays open.
    app.about_open = flags.open && !modal.dismissed;
    if (flags.open_licences_request) open_licences_folder(app);
}
