/*
 * Draws the Voice page from a copy of the current track taken at the start of the frame, while
 * edits go into the live track. The steps without drawing calls decide what the page says: which
 * profile a voice is compared with, whether it counts as changed, what the release combo shows.
 * Popups and choice rows write through begin_edit, which takes the undo snapshot before the first
 * write; the Shape sliders take theirs when a drag starts. Work for the shell leaves as one
 * InspectorRequest a frame, a later one replacing an earlier one.
 */
#include "inspector/voice_page.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/engines.h"
#include "inspector/blocks.h"
#include "inspector/labeled_slider.h"
#include "inspector/pages.h"
#include "model/engine_versions.h"
#include "model/track_voice.h"
#include "voices/voice_library.h"

namespace {

// The number in each entry comes back from choice_row and draw_engine casts it straight to
// EngineKind, so it must be a valid enumerator.
constexpr ChoiceEntry kEngineEntries[] = {
    {"v1", "The old engine this track was made with", static_cast<uint8_t>(EngineKind::Formant)},
    {"v2", "The engine of every new track", static_cast<uint8_t>(EngineKind::Tube)},
};

// These two numbers live only between choice_row and draw_range, which turns them into the mode
// strings kept in the voice.
constexpr uint8_t kRangeHuman = 0;
constexpr uint8_t kRangeExtreme = 1;
constexpr ChoiceEntry kRangeEntries[] = {
    {"Human", "Every setting stays in a natural human range", kRangeHuman},
    {"Extreme", "Cartoon, giant, robot: settings may go past what a person can do", kRangeExtreme},
};

constexpr std::string_view kNotice = "Some settings are past the human range. They play at the nearest human value.";

// IsItemHovered asks about the last item submitted, so this must be called before the next widget.
// The text goes through "%.*s" because a string_view need not end in a null, and because a percent
// sign in a voice's description must not be read as a format.
void hover(std::string_view text) {
    if (!text.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void wrapped_label(float size, unsigned color, std::string_view text) {
    FontScope font(FontFamily::Proportional, size);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // Zero wraps at the right edge of the content region; a negative value would turn wrapping
    // off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

bool is_preset(std::string_view name) {
    return std::find(PRESET_NAMES.begin(), PRESET_NAMES.end(), name) != PRESET_NAMES.end();
}

// Edits of the live track: one snapshot before, the changed flag after.
TrackData& begin_edit(InspectorContext& context) {
    context.push_undo(context.project);
    context.edited = true;
    // The index is not checked here: draw_voice_inspector has already returned when it is out of
    // range.
    return context.project.tracks[context.track];
}

// The track as the page shows it: all but its notes, which the page never
// reads and a long song has by the hundred thousand.
TrackData shown_track(TrackData& live) {
    // Moving the notes out hands over their buffer, so the copy below costs the same for a long
    // song as for an empty one. The result has no notes, and code that needs them must read the
    // live track, as draw_sings_in does.
    std::vector<NoteData> notes = std::move(live.notes);
    TrackData shown = live;
    live.notes = std::move(notes);
    return shown;
}

// What the voice popup's body chose this frame.
struct VoicePick {
    std::optional<std::string_view> preset;        // a preset not marked selected
    std::optional<std::filesystem::path> library;  // a library voice, selected or not
};

VoicePick voice_popup_body(const TrackData& shown, std::span<const LibraryVoice> library) {
    VoicePick pick;
    colored_label(FontFamily::Proportional, 12, ui::colour(ui::Colour::MutedText).packed(), "Presets");
    for (std::string_view name : PRESET_NAMES) {
        // A library voice may carry a preset's name, so the name alone does not mark a preset: a
        // track with a voice_base came from the library.
        const bool selected = shown.voice.name == name && !shown.voice_base;
        const std::string label(name);
        // The pick keeps name, a view into PRESET_NAMES, and not label, which dies at the end of
        // this pass.
        if (ImGui::Selectable(label.c_str(), selected) && !selected) pick.preset = name;
        note_control("voice preset " + label);
    }
    add_space(4);
    colored_label(FontFamily::Proportional, 12, ui::colour(ui::Colour::MutedText).packed(), "My voices");
    if (library.empty()) {
        colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
                      "None yet");
        return pick;
    }
    for (size_t i = 0; i < library.size(); ++i) {
        const LibraryVoice& voice = library[i];
        // Without a voice_base, a name that is also a preset's belongs to the preset row above, so
        // the library row stays unmarked. Two library voices of the same name are both marked.
        const bool selected = voice.name == shown.voice.name && (shown.voice_base || !is_preset(voice.name));
        // Selectable takes its ID from its label, so the index keeps voices with equal names
        // apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(voice.name.c_str(), selected)) pick.library = voice.path;
        note_control("voice library " + voice.name);
        const std::string path = voice.path.string();
        hover(voice.file.description.empty() ? path : fmt::format("{}\n{}", voice.file.description, path));
        ImGui::PopID();
    }
    return pick;
}

// A combo as wide as the page whose face is painted by the caller's font.
// Returns whether the popup is open (the caller ends it with EndCombo).
bool wide_combo(const char* id, std::string_view name, std::string_view face, FontFamily family, float size,
                float max_height) {
    // SetNextItemWidth gives zero and negative widths a meaning of their own, so a page squeezed
    // to nothing still asks for one pixel.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Read before BeginCombo, which moves the cursor and, when the popup opens, makes the popup
    // the current window.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    note_control_rect(name, ImRect(pos, ImVec2(pos.x + width, pos.y + ImGui::GetFrameHeight())));
    ImGui::SetNextItemWidth(width);
    // The popup is at least as wide as the combo and grows with its longest row; only its height
    // is capped.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(FLT_MAX, max_height));
    const bool open = ImGui::BeginCombo(id, "", 0);
    // The face is painted into the page's own draw list, so that a font of
    // another size than the frame's can be used without crossing into the
    // popup's window.
    ImGuiWindow* page = open ? ImGui::GetCurrentWindow()->ParentWindow : ImGui::GetCurrentWindow();
    if (page) {
        ImFont* font = app_font(family, size);
        if (!font) font = ImGui::GetFont();
        const float h = ImGui::GetFrameHeight();
        const float font_size = font->FontSize > 0 ? font->FontSize : size;
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // The text stops one frame height before the right edge, where the square arrow button
        // sits: at x 10, width 200 and height 20 it is cut at 190, so a long name never runs over
        // the arrow.
        const ImVec4 clip(pos.x + pad.x, pos.y, pos.x + width - h, pos.y + h);
        // Centres the text on a whole pixel: a frame of 24 and a font of 15 leave 4.5, rounded to
        // 5.
        page->DrawList->AddText(font, font_size, ImVec2(pos.x + pad.x, pos.y + std::round((h - font_size) * 0.5f)),
                                ui::colour(ui::Colour::Text).packed(), face.data(), face.data() + face.size(), 0.0f,
                                &clip);
    }
    return open;
}

}  // namespace

// ---------------------------------------------------------------- pure steps

std::optional<VoiceProfile> voice_reference(const TrackData& track, std::span<const LibraryVoice> library) {
    // A track with a voice_base skips the presets, so a library voice named like one is compared
    // with its own file.
    if (!track.voice_base) {
        if (std::optional<VoiceProfile> preset = preset_profile(track.voice.name)) return preset;
    }
    for (const LibraryVoice& voice : library) {
        if (voice.name == track.voice.name) return voice.file.profile;
    }
    return std::nullopt;
}

bool voice_marked_changed(const TrackData& track, std::span<const LibraryVoice> library) {
    // Tested before the reference is looked up, so a blend marks even a voice that has none.
    if (track.blend) return true;
    const std::optional<VoiceProfile> reference = voice_reference(track, library);
    // With nothing to compare against, for example when no library voice bears the name any more,
    // the voice counts as unchanged.
    if (!reference) return false;
    // The names can differ although the lookup went by name: it matched the library entry's
    // display name, while this is the name inside the stored profile.
    if (track.voice.name != reference->name || track.voice.mode != reference->mode) return true;
    for (size_t i = 0; i < VOICE_PARAM_COUNT; ++i) {
        // IEEE comparison: a NaN on either side differs.
        if (!(track.voice.param_at(i) == reference->param_at(i))) return true;
    }
    return false;
}

std::string voice_title(const TrackData& track, std::span<const LibraryVoice> library) {
    if (voice_marked_changed(track, library)) return fmt::format("{} (changed)", track.voice.name);
    return track.voice.name;
}

std::optional<std::string> engine_release_face(std::span<const uint32_t> versions, uint32_t track_version) {
    // With a track at v3, the list {3} hides the section, {2, 3} gives "v3", and {2} or an empty
    // list falls through to the "not on this PC" text.
    if (versions.size() == 1 && versions[0] == track_version) return std::nullopt;
    if (std::find(versions.begin(), versions.end(), track_version) != versions.end())
        return fmt::format("v{}", track_version);
    return fmt::format("v{} is not on this PC, v{} sings", track_version,
                       engines::serving_engine_version(versions, track_version));
}

Sliders shown_sliders(const TrackData& track) { return track.sliders.value_or(Sliders{}); }

bool past_human_range(const TrackData& track) {
    const Sliders sliders = shown_sliders(track);
    for (const ShapeRow& row : SHAPE_ROWS) {
        const double v = sliders.*row.slider;
        // Written as a negated range test so that NaN, for which both comparisons are false,
        // counts as outside. Exactly 0 and 1 are inside.
        if (!(v >= 0.0 && v <= 1.0)) return true;
    }
    for (const ArticulationRow& row : ARTICULATION_ROWS) {
        const auto [lo, hi] = voice_param_spec(row.key, false);
        const double v = track.voice.param(row.key);
        if (!(v >= lo && v <= hi)) return true;
    }
    return false;
}

// draw_shape and past_human_range both walk this table, so a row added here gets its slider and
// its range check together.
const std::array<ShapeRow, 7> SHAPE_ROWS{{
    {"Gender", "masculine", "feminine", &Sliders::gender},
    {"Size", "small", "big", &Sliders::size},
    {"Brightness", "dark", "bright", &Sliders::brightness},
    {"Breathiness", "clear", "airy", &Sliders::breathiness},
    {"Tension", "soft", "pressed", &Sliders::tension},
    {"Power", "gentle", "strong", &Sliders::power},
    {"Vibrato", "straight", "wavy", &Sliders::vibrato},
}};

void apply_shape_move(TrackData& track, const Sliders& shown, double Sliders::*slider, double value) {
    Sliders moved = shown;
    moved.*slider = value;
    // The rebuild gets the sliders before and after the move and starts from the track's present
    // voice, not from a preset.
    track.voice = rebuild_voice_from_sliders(track.voice, shown, moved);
    // Stores the whole set, so a track that had no sliders now keeps the defaults with one value
    // moved.
    track.sliders = moved;
}

// ---------------------------------------------------------------- the page

namespace {

void draw_shape(InspectorContext& context, const TrackData& shown) {
    const Sliders sliders = shown_sliders(shown);
    for (const ShapeRow& row : SHAPE_ROWS) {
        const SliderResult r =
            labeled_slider(row.label, SliderPoles{row.left, row.right}, sliders.*row.slider, {0.0, 1.0}, 2, "");
        // Only the start of a drag takes a snapshot, and it does so before the first write below,
        // so one undo takes back the whole drag.
        if (r.started) context.push_undo(context.project);
        if (r.changed) {
            apply_shape_move(context.project.tracks[context.track], sliders, row.slider, r.value);
            context.edited = true;
        }
    }
}

void draw_voice_menu(std::optional<InspectorRequest>& request) {
    add_space(2);
    const float spacing = 6.0f;
    // Three buttons share what two gaps leave: 300 pixels give (300 - 12) / 3 = 96 each. The 3 and
    // the 2 must follow the length of the buttons table.
    const float width = std::floor((ImGui::GetContentRegionAvail().x - 2.0f * spacing) / 3.0f);
    struct Button {
        const char* label;
        const char* hover;
        InspectorRequest::Kind kind;
    };
    constexpr Button buttons[] = {
        {"Preview", "Sings a short phrase with this voice (Space stops it)", InspectorRequest::Kind::PreviewVoice},
        {"Save as...", "Name this voice and keep it in My voices", InspectorRequest::Kind::SaveAsMyVoice},
        {"My voices", "Rename, copy, share or delete your voices", InspectorRequest::Kind::RefreshMyVoices},
    };
    // SameLine takes its gap from this style value, which must equal the spacing used for the
    // width or the row would not fit.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, ImGui::GetStyle().ItemSpacing.y));
    for (size_t i = 0; i < std::size(buttons); ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(buttons[i].label, ImVec2(std::max(1.0f, width), 28.0f)))
            request = InspectorRequest{buttons[i].kind, {}};
        note_control(buttons[i].label);
        hover(buttons[i].hover);
    }
    ImGui::PopStyleVar();
}

void draw_sings_in(InspectorContext& context, const TrackData& shown) {
    heading_label("Sings in");
    const auto current = static_cast<uint8_t>(shown.language);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    note_control_rect("track_lang",
                      ImRect(pos, ImVec2(pos.x + ImGui::GetContentRegionAvail().x, pos.y + ImGui::GetFrameHeight())));
    const uint8_t chosen = language_combo("track_lang", current, current, false);
    // Only 0 to 2 may reach the cast to Language below, and picking the current language again
    // takes no undo snapshot.
    if (chosen > 2 || chosen == current) return;
    TrackData& track = begin_edit(context);
    // Kept before the track's language is overwritten, since the loop needs it for notes that have
    // none of their own.
    const Language old_language = track.language;
    std::vector<size_t> indices;
    std::vector<Language> previous;
    indices.reserve(track.notes.size());
    previous.reserve(track.notes.size());
    for (size_t i = 0; i < track.notes.size(); ++i) {
        indices.push_back(i);
        // Records the language each note was sung in until now: on a track going from A to C, a
        // note without its own language gives A and a note set to B gives B.
        previous.push_back(track.notes[i].language.value_or(old_language));
    }
    track.language = static_cast<Language>(chosen);
    track.resyllabify_notes(indices, previous);
}

void draw_engine(InspectorContext& context, const TrackData& shown) {
    // The section exists only for tracks on the old engine, so once v2 is picked it is gone from
    // the next frame on.
    if (shown.engine != EngineKind::Formant) return;
    heading_label("Engine");
    if (std::optional<uint8_t> pick = choice_row(static_cast<uint8_t>(shown.engine), kEngineEntries)) {
        begin_edit(context).engine = static_cast<EngineKind>(*pick);
    }
}

void draw_engine_release(InspectorContext& context, const TrackData& shown) {
    const std::vector<uint32_t> versions = engine_versions_here();
    const std::optional<std::string> face = engine_release_face(versions, shown.engine_version);
    if (!face) return;
    heading_label("Engine release");
    // The pick is kept until the combo has ended, so the track is edited outside the popup.
    std::optional<uint32_t> pick;
    if (wide_combo("##engine_release", "engine release", *face, FontFamily::Proportional, ui::kDefaultFontSize,
                   FLT_MAX)) {
        for (uint32_t v : versions) {
            const std::string label = fmt::format("v{}", v);
            if (ImGui::Selectable(label.c_str(), v == shown.engine_version)) pick = v;
            note_control("engine release " + label);
        }
        ImGui::EndCombo();
    }
    // Picking the marked release again changes nothing and takes no snapshot. When the track's own
    // release is not in the list, no row is marked and every pick is an edit.
    if (pick && *pick != shown.engine_version) begin_edit(context).engine_version = *pick;
}

void draw_range(InspectorContext& context, const TrackData& shown) {
    add_space(4);
    colored_label(FontFamily::Proportional, 13, ui::colour(ui::Colour::MutedText).packed(), "Range");
    // Every mode other than VOICE_MODE_CUSTOM shows as Human.
    const uint8_t current = shown.voice.mode == VOICE_MODE_CUSTOM ? kRangeExtreme : kRangeHuman;
    if (std::optional<uint8_t> pick = choice_row(current, kRangeEntries)) {
        // Only the mode is written; sliders and parameters keep their values, so a voice set up in
        // Extreme can still lie past the human range after a switch to Human.
        begin_edit(context).voice.mode = std::string(*pick == kRangeExtreme ? VOICE_MODE_CUSTOM : VOICE_MODE_REALISM);
    }
    if (past_human_range(shown)) {
        wrapped_label(12, ui::colour(ui::Colour::MutedText).packed(), kNotice);
        note_control("range notice");
    }
}

}  // namespace

std::optional<InspectorRequest> draw_voice_inspector(InspectorContext& context) {
    std::optional<InspectorRequest> request;
    // Also covers a project without tracks, and guards every later use of tracks[context.track] on
    // this page.
    if (context.track >= context.project.tracks.size()) {
        strong_label("Voice", "");
        return request;
    }
    // Everything shown is decided from this copy; edits go to the live track
    // and show from the next frame on.
    const TrackData shown = shown_track(context.project.tracks[context.track]);

    strong_label("Voice", fmt::format("For the track {}", shown.name));

    // The voice popup.
    VoicePick pick;
    // The taller padding must be in force during wide_combo, which measures the frame height for
    // its rectangle and face: 3 becomes 5, a frame 4 pixels higher. It is popped before the body
    // so that the rows keep the normal padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, ImGui::GetStyle().FramePadding.y + 2.0f));
    const bool open = wide_combo("##voice", "voice", voice_title(shown, context.library), FontFamily::Strong, 15, 420);
    ImGui::PopStyleVar();
    if (open) {
        pick = voice_popup_body(shown, context.library);
        ImGui::EndCombo();
    }
    if (pick.preset) {
        TrackData& track = begin_edit(context);
        const std::string name(*pick.preset);
        track.voice = preset_profile(name).value_or(VoiceProfile{});
        // Without a voice_base, voice_reference compares the voice with the preset just set. The
        // blend is left alone, so a blended track still reads "(changed)" after the pick.
        track.voice_base.reset();
        track.sliders = preset_sliders(name);
        context.status = fmt::format("Voice: {}", name);
        // The rest of the page shows the old voice: it waits for the next frame.
        return request;
    }
    // Unlike a preset, a library voice is not applied here: only its path is passed on, and the
    // track stays as it is.
    if (pick.library) request = InspectorRequest{InspectorRequest::Kind::UseVoice, *pick.library};

    draw_voice_menu(request);
    draw_sings_in(context, shown);
    draw_engine(context, shown);
    draw_engine_release(context, shown);
    draw_range(context, shown);

    if (section_header("voice", "Voice modes", context.frame)) draw_voice_modes(context);
    if (section_header("voice", "Shape", context.frame)) draw_shape(context, shown);
    if (section_header("voice", "Articulation", context.frame)) voice_param_sliders(context, shown);
    if (section_header("voice", "Blend", context.frame)) draw_voice_blend(context, shown);
    return request;
}

std::optional<InspectorRequest> draw_voice_page(InspectorState&, InspectorContext& context) {
    return draw_voice_inspector(context);
}
