/*
 * Draws the export window and turns its clicks into changes of ExportDialog. show_export_dialog
 * first collects the result of a running export, then draws the modal, and acts on closing and
 * starting after the modal has ended. The controls edit the dialog's fields directly, and the file
 * list and the state of the Export button are worked out anew from those fields in each drawn
 * frame. A Body passes through the drawing functions so that controls are recorded for
 * accessibility with the right enabled state.
 */
#include "dialogs/export_dialog.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "base/text.h"
#include "inspector/blocks.h"
#include "inspector/inspector.h"
#include "platform/file_dialogs.h"
#include "ui/modal.h"
#include "widgets/fonts.h"
#include "widgets/path_status.h"
#include "widgets/widgets.h"

namespace {

constexpr float kMinWidth = 520.0f;
constexpr float kFieldWidth = 330.0f;
constexpr float kTrackListMaxHeight = 190.0f;
constexpr float kFileListHeight = 112.0f;
constexpr float kStartRowHeight = 28.0f;

// The order here is the order on screen, and the texts also form the control names, such as
// "export One mix".
constexpr std::array<std::pair<ExportDestination, const char*>, 3> kDestinations = {{
    {ExportDestination::OneMix, "One mix"},
    {ExportDestination::Stems, "Stems"},
    {ExportDestination::MixAndStems, "Mix and stems"},
}};
// The first entry doubles as the fallback of bit_depth_text for a value not in the table.
constexpr std::array<std::pair<ExportBitDepth, const char*>, 3> kBitDepths = {{
    {ExportBitDepth::Int16, "16-bit"},
    {ExportBitDepth::Int24, "24-bit"},
    {ExportBitDepth::Float32, "32-bit float"},
}};
// The element type has to equal that of the dialog's sample_rate, since popup_choice deduces one
// type from both.
constexpr std::array<uint32_t, 3> kRates = {44100, 48000, 96000};

const char* bit_depth_text(ExportBitDepth bits) {
    for (const auto& [value, text] : kBitDepths)
        if (value == bits) return text;
    return kBitDepths[0].second;
}

// "+x" with the given decimals; a value that rounds to zero is "+0".
std::string signed_number(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Without this -0.04 with one decimal would print as "-0.0": -0.04 * 10 rounds to zero, so the
    // value becomes plain 0 and prints "+0.0".
    if (std::isfinite(value) && std::round(value * scale) == 0.0) value = 0.0;
    return fmt::format("{:+.{}f}", value, decimals);
}

// The body's drawing state: the frame for the records, and whether what is
// drawn now is disabled.
struct Body {
    // A reference, so a Body may not outlive the frame it was made for.
    ui::Frame& frame;
    // Kept in step by hand with ImGui's BeginDisabled and EndDisabled in draw_export_dialog.
    bool disabled = false;

    // A control is recorded as enabled when neither its own state nor the surrounding block
    // disables it, so callers pass their own condition and need not know about a running export.
    void record(ui::AccessRole role, std::string_view name, bool enabled = true, bool selected = false) {
        frame.access.nodes.push_back(ui::AccessNode{role, std::string(name), enabled && !disabled, selected});
    }
    void label(FontFamily family, float size, unsigned color, std::string_view text) {
        colored_label(family, size, color, text);
        record(ui::AccessRole::Label, text);
    }
    // `text` is what is drawn and recorded, `control` the separate name handed to note_control.
    bool button(std::string_view text, bool enabled, std::string_view control) {
        const ui::Response r = widgets::button_enabled(text, enabled);
        note_control(control);
        record(ui::AccessRole::Button, text, enabled);
        return r.clicked;
    }
};

// A negative gap makes ImGui use the style's normal item spacing.
void same_line_gap(float gap = -1.0f) { ImGui::SameLine(0.0f, gap); }

// The header: the title, and Close at the right end.
void export_dialog_header(Body& b, float width, bool exporting, bool& keep_open) {
    // Remembered before the title is drawn, so the button can be centred on the title's line
    // afterwards.
    const float top = ImGui::GetCursorPosY();
    b.label(FontFamily::Strong, 18, ui::colour(ui::Colour::Text).packed(), "Export audio");
    const float title_height = ImGui::GetItemRectSize().y;
    const float button_width = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::SameLine(ImGui::GetCursorStartPos().x + width - button_width);
    // A title 24 high beside a button 20 high moves the button 2 down; a button taller than the
    // title stays at the top instead of rising above it.
    ImGui::SetCursorPosY(top + std::max(0.0f, (title_height - ImGui::GetFrameHeight()) * 0.5f));
    if (b.button("Close", !exporting, "export Close")) keep_open = false;
}

void export_folder_browse_row(Body& b, ExportDialog& d, platform::FileDialogs& dialogs) {
    {
        FontScope mono(FontFamily::Monospace, 12);
        ImGui::SetNextItemWidth(kFieldWidth);
        // Bound to the dialog's own string, so the file list further down already follows the text
        // typed in this frame.
        ImGui::InputText("##export_folder", &d.folder);
    }
    note_control("export folder");
    b.record(ui::AccessRole::TextField, d.folder);
    same_line_gap();
    if (b.button("Browse...", true, "export Browse...")) {
        // A field with nothing but white space gives the picker no starting folder. A picker that
        // returns nothing leaves the typed text as it was.
        const std::string_view typed = text::trim_white_space(d.folder);
        std::optional<std::filesystem::path> start;
        if (!typed.empty()) start = std::filesystem::path(std::string(typed));
        if (std::optional<std::filesystem::path> picked = dialogs.pick_folder(start)) d.folder = picked->string();
    }
}

void export_folder_fields(Body& b, ExportDialog& d, platform::FileDialogs& dialogs) {
    // Cell padding on both sides: 10 across and 8 down between cells.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 4.0f));
    if (ImGui::BeginTable("export_where", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        b.label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(), "Folder");
        ImGui::TableSetColumnIndex(1);
        export_folder_browse_row(b, d, dialogs);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        b.label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
                "File name");
        ImGui::TableSetColumnIndex(1);
        {
            FontScope mono(FontFamily::Monospace, 12);
            ImGui::SetNextItemWidth(kFieldWidth);
            ImGui::InputText("##export_file_name", &d.file_name);
        }
        note_control("export file name");
        b.record(ui::AccessRole::TextField, d.file_name);
        // EndTable belongs inside the branch, as ImGui allows it only after BeginTable returned
        // true; the style is popped on both paths.
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void export_track_all_none(Body& b, ExportDialog& d) {
    ImGui::AlignTextToFramePadding();
    b.label(FontFamily::Strong, ui::kDefaultFontSize, ui::colour(ui::Colour::Text).packed(), "Tracks");
    same_line_gap();
    const bool all = ImGui::SmallButton("All");
    note_control("export All");
    b.record(ui::AccessRole::Button, "All");
    same_line_gap();
    const bool none = ImGui::SmallButton("None");
    note_control("export None");
    b.record(ui::AccessRole::Button, "None");
    // Fills just the entries that exist, so `ticks` must already match the track count;
    // show_export_dialog sees to that with resize_ticks before drawing.
    if (all) std::fill(d.ticks.begin(), d.ticks.end(), true);
    if (none) std::fill(d.ticks.begin(), d.ticks.end(), false);
}

void export_track_row(Body& b, ExportDialog& d, const TrackData& track, size_t i) {
    // The row number makes the id "##tick" distinct for each track, also when two tracks share a
    // name.
    ImGui::PushID(static_cast<int>(i));
    // A track beyond the end of `ticks` shows as unticked, and a click on it is dropped below
    // rather than written out of range.
    bool tick = i < d.ticks.size() && d.ticks[i];
    bool toggled = false;
    {
        FontScope strong(FontFamily::Strong, ui::kDefaultFontSize);
        // The name is drawn apart from the box, so that no name can act as
        // an ImGui id ("##" in a track name), and a click on it ticks too.
        toggled = ImGui::Checkbox("##tick", &tick);
        note_control(fmt::format("export tick {}", i));
        same_line_gap(4.0f);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Text).packed());
        ImGui::TextUnformatted(track.name.data(), track.name.data() + track.name.size());
        ImGui::PopStyleColor();
        // `tick` already holds the box's value here, so a click on the name flips it just as the
        // box would. While an export runs the ticks stay as they are.
        if (!b.disabled && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            tick = !tick;
            toggled = true;
        }
    }
    if (toggled && i < d.ticks.size()) d.ticks[i] = tick;
    // Reads the stored tick after the write, so the record shows a click in the same frame.
    b.record(ui::AccessRole::CheckBox, track.name, true, i < d.ticks.size() && d.ticks[i]);
    same_line_gap(10.0f);
    b.label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
            track.audio ? "audio" : "vocal");
    same_line_gap(10.0f);
    {
        // The smaller text sits on the row's baseline.
        const float y = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(y + 2.0f);
        b.label(FontFamily::Proportional, 11, ui::colour(ui::Colour::MutedText).packed(),
                export_track_mix_text(track.volume_db, track.pan));
    }
    ImGui::PopID();
}

void export_track_rows(Body& b, ExportDialog& d, const Project& project, float width) {
    // As tall as its rows, measured when they were last drawn (estimated
    // the first time), up to the limit; then it scrolls.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID measured_id = ImGui::GetID("ex_tracks_height");
    // Each row brings one spacing, but the last one needs none: three rows of 20 with a spacing of
    // 4 give 24 * 3 - 4 = 68.
    const float estimate = ImGui::GetFrameHeightWithSpacing() * static_cast<float>(project.tracks.size()) -
                           ImGui::GetStyle().ItemSpacing.y;
    const float rows_height = storage->GetFloat(measured_id, estimate);
    // The lower limit matters for a project without tracks: ImGui reads a child height of 0 as
    // "all the space left", and a negative one as measured from the end.
    const float height = std::clamp(rows_height, 1.0f, kTrackListMaxHeight);
    if (ImGui::BeginChild("ex_tracks", ImVec2(width, height), false)) {
        const float top = ImGui::GetCursorPosY();
        for (size_t i = 0; i < project.tracks.size(); ++i) export_track_row(b, d, project.tracks[i], i);
        // The cursor stands one spacing below the last row, which is taken off again. The result
        // sets the height in the next frame, so a change in the rows shows one frame late.
        const float drawn =
            project.tracks.empty() ? 0.0f : ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
        storage->SetFloat(measured_id, drawn);
    }
    // ImGui wants EndChild whatever BeginChild returned, unlike the table and the combo.
    ImGui::EndChild();
}

void export_where_choices(Body& b, ExportDialog& d) {
    bool first = true;
    for (const auto& [value, text] : kDestinations) {
        if (!first) same_line_gap(12.0f);
        first = false;
        const bool selected = d.destination == value;
        // Sized to its text, because a Selectable otherwise fills the rest of the line and leaves
        // no room for the next choice.
        if (ImGui::Selectable(text, selected, 0, ImGui::CalcTextSize(text))) d.destination = value;
        note_control(fmt::format("export {}", text));
        b.record(ui::AccessRole::Button, text, true, selected);
    }
}

// A combo with its grey label before it; the body lists the choices.
template <class Body_>
void format_combo(Body& b, const char* label, const char* id, const std::string& face, float width, Body_&& choices) {
    ImGui::AlignTextToFramePadding();
    b.label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(), label);
    same_line_gap();
    ImGui::SetNextItemWidth(width);
    const std::string combo_id = fmt::format("##{}", id);
    // `face` is the text of the closed combo. The choices run, and EndCombo is called, only while
    // the popup is open.
    const bool open = ImGui::BeginCombo(combo_id.c_str(), face.c_str());
    note_control(fmt::format("export {}", id));
    b.record(ui::AccessRole::Other, face);
    if (open) {
        choices();
        ImGui::EndCombo();
    }
}

// One entry of a popup: selected when it is the current value.
template <class T>
void popup_choice(const std::string& text, T& field, const T& value) {
    const bool selected = field == value;
    // Picking the current value again writes nothing.
    if (ImGui::Selectable(text.c_str(), selected) && !selected) field = value;
    note_control(fmt::format("export choice {}", text));
}

void export_format_rows(Body& b, ExportDialog& d) {
    // The flag is stored as it is, so "Stereo" stands for false and "Mono" for true.
    format_combo(b, "Channels", "ex_ch", d.mono ? "Mono" : "Stereo", 90.0f, [&] {
        popup_choice("Stereo", d.mono, false);
        popup_choice("Mono", d.mono, true);
    });
    same_line_gap(16.0f);
    format_combo(b, "Bit depth", "ex_bits", bit_depth_text(d.bit_depth), 110.0f, [&] {
        for (const auto& [value, text] : kBitDepths) popup_choice(text, d.bit_depth, value);
    });
    same_line_gap(16.0f);
    // The closed combo and its entries use the same formatting function, so the chosen rate reads
    // alike in both.
    format_combo(b, "Sample rate", "ex_rate", export_sample_rate_text(d.sample_rate), 90.0f, [&] {
        for (uint32_t rate : kRates) popup_choice(export_sample_rate_text(rate), d.sample_rate, rate);
    });
}

void draw_export_options(Body& b, ExportDialog& d, const Project& project, float width,
                         platform::FileDialogs& dialogs) {
    export_folder_fields(b, d, dialogs);
    ImGui::Separator();
    export_track_all_none(b, d);
    export_track_rows(b, d, project, width);
    add_space(4.0f);
    export_where_choices(b, d);
    // True for Stems and for MixAndStems. With OneMix the checkbox is drawn disabled and recorded
    // as such, together with its current value.
    const bool stems = d.destination != ExportDestination::OneMix;
    widgets::checkbox_enabled("Apply each track's volume and pan to its stem", d.apply_track_mix, stems);
    note_control("export apply");
    b.record(ui::AccessRole::CheckBox, "Apply each track's volume and pan to its stem", stems, d.apply_track_mix);
    ImGui::Separator();
    export_format_rows(b, d);
}

// One line of the file list, cut with an ellipsis at the available width;
// the whole text shows on hover when it was cut.
void file_row(Body& b, const ExportFileRow& row) {
    FontScope small(FontFamily::Proportional, 11);
    const char* begin = row.text.data();
    const char* end = begin + row.text.size();
    // Measured after the font is set, so the width fits what is drawn. The false makes ImGui count
    // text behind "##" too, which a file name may contain.
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Takes up the line, since drawing the text below adds no item of its own. It is also the item
    // that the hover test refers to, so nothing may be submitted in between.
    ImGui::Dummy(ImVec2(avail, size.y));
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ui::colour(row.replaces ? ui::Colour::Accent : ui::Colour::LightText).packed());
    // Cut across only: descenders reach below the line height.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(pos.x + avail, pos.y + size.y * 2.0f),
                              pos.x + avail, pos.x + avail, begin, end, &size);
    ImGui::PopStyleColor();
    // A text 600 wide in a line of 520 was cut and gets the tooltip; one of 500 was shown whole
    // and gets none.
    if (size.x > avail && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(begin, end);
        ImGui::EndTooltip();
    }
    b.record(ui::AccessRole::Label, row.text);
}

void export_file_list(Body& b, const ExportListView& view, float width) {
    // With nothing ticked the line is a request to the user instead of a count, hence the accent
    // colour.
    b.label(FontFamily::Proportional, ui::kDefaultFontSize,
            ui::colour(view.nothing_ticked ? ui::Colour::Accent : ui::Colour::MutedText).packed(), view.count_text);
    if (ImGui::BeginChild("ex_files", ImVec2(width, kFileListHeight), false)) {
        for (const ExportFileRow& row : view.rows) file_row(b, row);
    }
    ImGui::EndChild();
}

// A turning arc of the default control size.
void spinner(const ui::Frame& frame) {
    const float size = ImGui::GetFrameHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // The inset of 3 keeps the stroke, 2.5 wide, inside the square: a control 20 high gives a
    // radius of 7.
    const float radius = size * 0.5f - 3.0f;
    // One turn a second, taken from the clock and not from a frame count: at 250 ms the arc starts
    // a quarter turn on, at about 1.57. It moves only as long as frames are drawn, which
    // show_export_dialog requests while exporting.
    const float start = static_cast<float>(frame.now_ms % 1000) / 1000.0f * 2.0f * static_cast<float>(M_PI);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // 4.4 of the circle's 6.28 radians, so the gap that makes the turning visible stays open.
    draw->PathArcTo(centre, radius, start, start + 4.4f, 24);
    draw->PathStroke(ui::colour(ui::Colour::Accent).packed(), 0, 2.5f);
}

void export_start_row(Body& b, bool exporting, const ExportDialog& d, const ExportListView& view, float width,
                      bool& start) {
    const float top = ImGui::GetCursorPosY();
    if (exporting) {
        spinner(b.frame);
        same_line_gap(8.0f);
        // Centres the text line on the spinner, which is as high as a normal control.
        ImGui::SetCursorPosY(top + (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) * 0.5f);
        b.label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::Text).packed(), d.progress_text);
    } else {
        // A blank folder field counts as false as well, so the message appears then too.
        if (view.folder_exists == false) {
            ImGui::AlignTextToFramePadding();
            b.label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::Accent).packed(),
                    kNoFolderText);
            ImGui::SameLine();
        }
        FontScope strong(FontFamily::Strong, ui::kDefaultFontSize);
        const ImVec2 padding(18.0f, 6.0f);
        // Worked out with the padding that is pushed further down, and in the strong font set just
        // above: a label 44 wide makes a button of 44 + 36 = 80, which starts at 440 in a row of
        // 520.
        const float button_width = ImGui::CalcTextSize("Export").x + padding.x * 2.0f;
        ImGui::SetCursorPosX(ImGui::GetCursorStartPos().x + width - button_width);
        // Back to the row's top, whether or not the message was drawn before it.
        ImGui::SetCursorPosY(top);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
        ImGui::PushStyleColor(ImGuiCol_Button, ui::colour(ui::Colour::Accent).packed());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::colour(ui::Colour::AccentHovered).packed());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::colour(ui::Colour::AccentPressed).packed());
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::OnAccent).packed());
        if (b.button("Export", view.can_export, "export Export")) start = true;
        // Four colours and one style variable were pushed; the counts have to stay equal when one
        // is added.
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar();
    }
    // Leaves out the spacing after the last item, so it is the height of the row itself. A row 20
    // high gets 8 more, which keeps it at 28 or above in both of its forms.
    const float used = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
    if (used < kStartRowHeight) add_space(kStartRowHeight - used);
}

// The paths whose status the window shows: the folder, then every output.
std::vector<std::filesystem::path> status_paths(const ExportDialog& d, const std::vector<ExportOutput>& outputs) {
    std::vector<std::filesystem::path> paths;
    // Trimmed exactly as in export_list_view, so the path asked about here is the one looked up
    // there. A blank folder adds no path.
    const std::string_view folder = text::trim_white_space(d.folder);
    if (!folder.empty()) paths.emplace_back(std::string(folder));
    for (const ExportOutput& out : outputs) paths.push_back(out.path);
    return paths;
}

}  // namespace

// Pan is shown in hundredths: -6 dB with a pan of -0.25 reads "-6.0 dB  pan -25".
std::string export_track_mix_text(double volume_db, double pan) {
    return fmt::format("{} dB  pan {}", signed_number(volume_db, 1), signed_number(pan * 100.0, 0));
}

// Divided as a floating-point number so that the fraction survives: 44100 reads "44.1 kHz".
std::string export_sample_rate_text(uint32_t sample_rate) {
    return fmt::format("{} kHz", static_cast<double>(sample_rate) / 1000.0);
}

std::string export_file_count_text(size_t n) {
    if (n == 0) return "Tick at least one track.";
    return fmt::format("Writes {} file{}:", n, n == 1 ? "" : "s");
}

ExportListView export_list_view(const ExportDialog& dialog, const Project& project, const PathStatusCache& paths) {
    ExportListView view;
    const std::vector<ExportOutput> outputs = dialog.build_outputs(project);
    // An empty output list is what counts as "nothing ticked"; the ticks themselves are not looked
    // at.
    view.nothing_ticked = outputs.empty();
    view.count_text = export_file_count_text(outputs.size());
    for (const ExportOutput& out : outputs) {
        ExportFileRow row;
        // Made valid for display only. The lookup below uses the path itself, whose bytes may
        // differ from the shown text.
        row.text = text::to_valid_utf8(out.path.string());
        row.replaces = paths.exists(out.path);
        if (row.replaces) row.text += kReplacesMark;
        view.rows.push_back(std::move(row));
    }
    const std::string_view folder = text::trim_white_space(dialog.folder);
    if (folder.empty())
        view.folder_exists = false;
    else
        view.folder_exists = paths.is_folder(std::filesystem::path(std::string(folder)));
    // Needs the folder to be reported as present and at least one output.
    view.can_export = view.folder_exists == true && !outputs.empty();
    return view;
}

void draw_export_dialog(ui::Frame& frame, bool exporting, bool& keep_open, ExportDialog& dialog, const Project& project,
                        bool& start, ExportDialogServices services) {
    // The folder and the files are looked at again when the window opens, at
    // once when they change, and once a second while it stays.
    const std::vector<std::filesystem::path> paths = status_paths(dialog, dialog.build_outputs(project));
    if (ImGui::IsWindowAppearing())
        services.paths.ask(paths, frame.now_ms, frame.repaint);
    else
        services.paths.keep_fresh(paths, frame.now_ms, frame.repaint);

    push_panel_scroll_style();
    Body b{frame};
    // An empty item that holds the window at 520 or wider. The next line takes back the spacing it
    // added, so the title starts at the top.
    ImGui::Dummy(ImVec2(kMinWidth, 0.0f));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    const float width = std::max(kMinWidth, ImGui::GetContentRegionAvail().x);

    export_dialog_header(b, width, exporting, keep_open);
    ImGui::Separator();
    // Covers the options alone: the header and the start row get `exporting` themselves. The flag
    // in Body is cleared again before the file list, whose labels would otherwise be recorded as
    // disabled.
    ImGui::BeginDisabled(exporting);
    b.disabled = exporting;
    draw_export_options(b, dialog, project, width, services.file_dialogs);
    b.disabled = false;
    ImGui::EndDisabled();
    ImGui::Separator();
    // Built after the options, so it includes edits made in this frame. The statuses were
    // requested before them, so a path that has just changed is first asked about when the window
    // is next drawn.
    const ExportListView view = export_list_view(dialog, project, services.paths);
    export_file_list(b, view, width);
    add_space(6.0f);
    export_start_row(b, exporting, dialog, view, width, start);
    pop_panel_scroll_style();
}

std::optional<std::string> show_export_dialog(const ExportDialogContext& context, ui::Frame& frame) {
    ExportDialog& d = context.dialog;
    // Comes before every use of exporting(), so that the rest of the frame sees an export that has
    // just ended as ended. The text is returned even if the window is closed.
    std::optional<std::string> final_text = d.poll();
    // The spinner turns without input while the export runs. The toolbar and
    // the status line were drawn before the export's end was taken: the next
    // frame shows the final text, also with no input.
    if (d.exporting() || final_text) frame.repaint.request();
    // A running export keeps the window on screen even when `open` is false.
    if (!d.open && !d.exporting()) return final_text;
    if (!frame.modals) return final_text;
    // Has to run before drawing, because the rows and the All and None buttons work on the ticks
    // by track index.
    d.resize_ticks(context.project);
    // Read once, so that what was drawn and what is decided after it rest on the same state.
    const bool exporting = d.exporting();
    bool keep_open = true;
    bool start = false;
    ui::ModalOptions options;
    options.padding = ImVec2(18.0f, 16.0f);
    const ui::ModalResult modal = frame.modals->begin("export_audio", frame, options);
    draw_export_dialog(frame, exporting, keep_open, d, context.project, start, {context.paths, context.file_dialogs()});
    frame.modals->end();
    if (modal.dismissed) keep_open = false;
    // Closing is ignored while an export runs, whether it came from the button or from dismissing
    // the modal.
    if (!exporting) d.open = keep_open;
    if (start && !exporting) {
        // The window stays while the export runs, whatever closed it in this frame.
        d.open = true;
        // The export thread asks for a frame with each progress line and at its end.
        ui::RepaintHandle repaint = frame.repaint;
        // The callback holds its own copy of the repaint handle, since it is called after this
        // function has returned. A returned text means that the export did not start, and it
        // replaces the one from poll.
        if (std::optional<std::string> failed =
                d.start_export(context.project, context.track_audio(), std::nullopt, [repaint] { repaint.request(); }))
            final_text = std::move(failed);
        // Asked for on success and failure alike, as this frame was drawn before the start and
        // still shows the old state.
        frame.repaint.request();
    }
    return final_text;
}
