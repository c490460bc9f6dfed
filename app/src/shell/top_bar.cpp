// The top bar: wordmark, beta badge, tools, edit layers, snap grid,
// transport, song position with the first tempo, the play-state word, and the
// export button at the right end.
#include "shell/top_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "dialogs/toolbar_pieces.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "shell/dialog_actions.h"
#include "shell/song_texts.h"
#include "shell/transport.h"
#include "widgets/widgets.h"

namespace {

const ImVec2 kButton(32.0f, 30.0f);
// Play is wider than its neighbours: transport_buttons uses this size for it and the passed size
// for the others.
const ImVec2 kPlayButton(46.0f, 30.0f);

// A framed group: the body is drawn on the upper channel, the frame under it
// once its size is known.
template <class Body>
void framed(ImVec2 margin_lt, ImVec2 margin_rb, unsigned fill, std::optional<unsigned> outline, float radius,
            Body&& body) {
    // A draw list's channels cannot be split twice at once, so the body must not split them again
    // on this window's list.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    // The inner group measures the body alone; the outer one adds the margins, so that the layout
    // after it clears the whole frame.
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin_lt.x, start.y + margin_lt.y));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    // This must directly follow EndGroup, as it reads the last item's rectangle.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    // The dummy at the body's lower right corner stretches the outer group by the right and bottom
    // margins. Four buttons 32 wide with gaps of 2 take 134 points, and with margins of 2 the
    // frame is 138 wide.
    ImGui::SetCursorScreenPos(inner_max);
    ImGui::Dummy(margin_rb);
    ImGui::EndGroup();
    const ImVec2 max(inner_max.x + margin_rb.x, inner_max.y + margin_rb.y);
    // Channel 0 is drawn below channel 1 once merged, so the fill lies behind the body although it
    // is added later. The outline follows the fill to stay visible on it.
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, max, fill, radius);
    if (outline) dl->AddRect(start, max, *outline, radius, 0, 1.0f);
    dl->ChannelsMerge();
}

void grey_label(float size, const char* text) {
    ImGui::AlignTextToFramePadding();
    colored_label(FontFamily::Proportional, size, ui::colour(ui::Colour::MutedText).packed(), text);
}

void horizontal_space(float points) {
    // Zero spacing on both sides makes the gap exactly `points` wide, whatever the style's item
    // spacing is.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(points, 1.0f));
    ImGui::SameLine(0.0f, 0.0f);
}

}  // namespace

namespace {

enum class ButtonLook : uint8_t { Normal, Selected, On };

bool bar_icon_button(ui::Frame& frame, uint8_t icon, ImVec2 size, ButtonLook look, const char* name, const char* hover,
                     bool enabled) {
    const widgets::IconButtonState state = look == ButtonLook::Selected ? widgets::IconButtonState::Selected
                                           : look == ButtonLook::On     ? widgets::IconButtonState::On
                                                                        : widgets::IconButtonState::Normal;
    const ui::Response r =
        widgets::icon_button(frame, static_cast<widgets::IconKind>(icon), size.x, size.y, state, enabled, name, hover);
    note_control_rect(name, r.rect);
    // A disabled button never reports a click, so callers need no check of their own.
    return enabled && r.clicked;
}

}  // namespace

void tool_buttons(ui::Frame& frame, ImVec2 size, Tool& tool) {
    struct Entry {
        Tool tool;
        uint8_t icon;
        const char* name;
        const char* hover;
    };
    // The digits in the hover texts repeat the rows for keys 1 to 4 in run_shortcuts; change both
    // together.
    static constexpr Entry kTools[] = {
        {Tool::Select, 0, "Select", "Select (1): move and resize notes; drag on empty space to select several"},
        {Tool::Pencil, 1, "Pencil", "Pencil (2): draw notes, or the pitch line"},
        {Tool::Eraser, 2, "Eraser", "Eraser (3): remove notes, the drawn pitch, or curves in the lane"},
        {Tool::Split, 3, "Split", "Split (4): click inside a note to cut it there; the second part holds the vowel"},
    };
    for (size_t i = 0; i < std::size(kTools); ++i) {
        const Entry& e = kTools[i];
        if (i > 0) ImGui::SameLine();
        // Each click stores its tool at once, so the buttons after it already
        // show the new choice.
        const ButtonLook look = tool == e.tool ? ButtonLook::Selected : ButtonLook::Normal;
        if (bar_icon_button(frame, e.icon, size, look, e.name, e.hover, true)) tool = e.tool;
    }
}

void edit_layer_buttons(ui::Frame& frame, ImVec2 size, App& app) {
    // Read before the click is handled, so a click on Notes lights this button from the next frame
    // on. The Pitch button below reads the layer afterwards and already shows the change.
    const ButtonLook notes = app.edit_layer == EditLayer::Notes ? ButtonLook::On : ButtonLook::Normal;
    if (bar_icon_button(frame, 4, size, notes, "Notes", "Notes: the pencil draws notes (5 switches)", true)) {
        // Unlike key 5 this does not switch back: clicking the layer already in force keeps it,
        // but still resets the roll's edit state.
        app.edit_layer = EditLayer::Notes;
        app.roll_edit.reset();
    }
    ImGui::SameLine();
    const ButtonLook pitch = app.edit_layer == EditLayer::Pitch ? ButtonLook::On : ButtonLook::Normal;
    if (bar_icon_button(frame, 5, size, pitch, "Pitch",
                        "Pitch: the pencil draws the tuning on the notes, the eraser or a right-drag removes it (5 "
                        "switches)",
                        true)) {
        app.edit_layer = EditLayer::Pitch;
        // The same rule as for key 5. The tool buttons are drawn before this group, so they show
        // the new tool in the next frame.
        if (app.tool != Tool::Pencil && app.tool != Tool::Eraser) app.tool = Tool::Pencil;
        app.roll_edit.reset();
    }
}

void transport_buttons(ui::Frame& frame, ImVec2 size, App& app, bool playing, bool has_loop) {
    if (bar_icon_button(frame, 6, size, ButtonLook::Normal, "Go to start", "Go to start (Home)", true)) {
        // The same two fields as the Home key sets.
        app.cursor_time = 0.0;
        app.cursor_moved = true;
    }
    ImGui::SameLine();
    if (bar_icon_button(frame, playing ? 8 : 7, kPlayButton, playing ? ButtonLook::Selected : ButtonLook::Normal,
                        playing ? "Stop" : "Play", playing ? "Stop (Space)" : "Play (Space)", true))
        app.toggle_play();
    ImGui::SameLine();
    // Looping may be switched on while no range is marked. The button then looks off and is
    // disabled, and its hover text tells how to mark one.
    const ButtonLook loop = app.looping && has_loop ? ButtonLook::On : ButtonLook::Normal;
    const char* loop_hover = has_loop ? "Loop: play the marked range round and round (L)"
                                      : "Shift+drag on the ruler above the piano roll to mark a loop";
    if (bar_icon_button(frame, 9, size, loop, "Loop", loop_hover, has_loop)) app.toggle_loop();
}

// Gives nothing while stopped, and the caller falls back to the cursor. During playback a moved
// cursor wins over the playing position, provided played_project is set.
std::optional<double> shown_position(const App& app) {
    if (!app.playback) return std::nullopt;
    if (app.cursor_moved && app.played_project) return app.cursor_time;
    return playback_position(*app.playback);
}

bool tempo_field(const std::string& position, App& app) {
    // Becomes true only when a new tempo has really been stored in the project.
    bool edited = false;
    {
        FontScope mono(FontFamily::Monospace, 15);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(position.c_str());
    }
    ImGui::SameLine();
    // The field works on a copy. A project without tempos shows 120 and has no entry to store an
    // edit in.
    double tempo = app.project.tempos.empty() ? 120.0 : app.project.tempos.front().bpm;
    const NumberFieldResult field = number_field(
        tempo,
        {.id = "##tempo", .speed = 0.2, .min = 20.0, .max = 400.0, .decimals = 2, .suffix = " BPM", .frameless = true});
    note_control("tempo");
    if (field.hovered)
        ImGui::SetTooltip("%s", app.project.tempos.size() <= 1
                                    ? "Drag or click to type. Notes keep their bars and beats."
                                    : "Drag or click to type. This song changes tempo later on; this sets its first "
                                      "tempo.");
    // The field edits the local copy until here, so the project is still as it was.
    if (field.edit_started) app.undo_history.push(app.project);
    if (field.changed && !app.project.tempos.empty()) {
        double& first = app.project.tempos.front().bpm;
        // An equal value is not stored, so the project is not marked as changed for nothing.
        if (tempo != first || std::isnan(first)) {
            first = tempo;
            app.changed = true;
            edited = true;
        }
    }
    return edited;
}

void top_bar(App& app, ui::Frame& frame) {
    // An invisible item gives the row its height of 40 points; the controls are then laid over it
    // from the same left edge.
    ImGui::Dummy(ImVec2(0.0f, 40.0f));
    ImGui::SameLine(0.0f, 0.0f);
    // Centres controls 30 high in the row of 40 by moving them down 5 points.
    ImGui::SetCursorPosY(std::max(0.0f, ImGui::GetCursorPosY() + (40.0f - 30.0f) * 0.5f));

    if (draw_toolbar_logo_button()) app.start_window_open = true;
    ImGui::SameLine();
    grey_label(11, "BETA");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("This is a beta: expect bugs and changes");
    horizontal_space(10);

    // Only the horizontal spacing shrinks, to 2 points between buttons. It is popped before the
    // next SameLine, so the gap between the groups keeps the normal width.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
    framed({2, 2}, {2, 2}, ui::colour(ui::Colour::TopBarGroup).packed(), std::nullopt, 4.0f,
           [&] { tool_buttons(frame, kButton, app.tool); });
    ImGui::PopStyleVar();
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
    framed({2, 2}, {2, 2}, ui::colour(ui::Colour::TopBarGroup).packed(), std::nullopt, 4.0f,
           [&] { edit_layer_buttons(frame, kButton, app); });
    ImGui::PopStyleVar();
    ImGui::SameLine();
    grey_label(13, "Grid");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    // An index beyond the table shows entry 2 as the label; the stored index is left alone.
    const std::string face(SNAP_GRIDS[app.snap_index < SNAP_GRIDS.size() ? app.snap_index : 2].label);
    const bool snap_open = ImGui::BeginCombo("##snap", face.c_str());
    note_control("snap");
    // EndCombo may be called only when BeginCombo returned true.
    if (snap_open) {
        draw_snap_menu(app.snap_index);
        ImGui::EndCombo();
    }
    horizontal_space(10);

    // Both values are read once, so the transport group is drawn in one state even when a click in
    // it starts or stops playback.
    const bool playing = app.playback.has_value();
    const bool has_loop = app.project.loop_range.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
    framed({2, 2}, {2, 2}, ui::colour(ui::Colour::TopBarGroup).packed(), std::nullopt, 4.0f,
           [&] { transport_buttons(frame, kButton, app, playing, has_loop); });
    ImGui::PopStyleVar();
    ImGui::SameLine();

    // Built after the transport group, so Go to start shows at once.
    const double seconds = shown_position(app).value_or(app.cursor_time);
    // The text is made before the tempo field runs, so a tempo edited in this frame moves the
    // shown bar from the next one.
    const std::string position = position_text(app.project, seconds);
    framed({10, 2}, {10, 2}, ui::colour(ui::Colour::FieldFill).packed(), ui::colour(ui::Colour::Rule).packed(), 2.0f,
           [&] { tempo_field(position, app); });

    // Playback is asked again here instead of using `playing`, because the Stop button may have
    // ended it since.
    if (app.playback) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        if (playback_waits_for_render(*app.playback))
            colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::Accent).packed(),
                          "Rendering...");
        else
            colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
                          "Playing");
    }

    // The export button at the right end.
    ImGui::SameLine();
    const float width = export_button_width(frame);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Aligned right by its measured width: with the edge at 1400 and a width of 120 it starts at
    // 1280. In a narrow window it follows the other controls instead of covering them.
    if (ImGui::GetCursorPosX() < right - width) ImGui::SetCursorPosX(right - width);
    draw_export_button(app, frame);
}
