// The Note page: the facts and phonemes of one selected note, and the
// language, strength, transition, vibrato and timing of all selected notes.
// A control shows the first selected note's value; a change writes every
// selected note, after one undo snapshot when the edit starts.
#include "inspector/note_page.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/numeric.h"
#include "base/text.h"
#include "inspector/blocks.h"
#include "inspector/labeled_slider.h"
#include "inspector/pages.h"
#include "model/lyrics.h"
#include "widgets/widgets.h"

namespace {

// Draws the page anew each frame: the selection is cut down to notes that exist, a pending phoneme
// draft is settled, and the sections are drawn from the project's current data. Slider results go
// through edit_selected, while the other controls write directly; both take the undo snapshot
// before the write and set context.edited after it. Typed phonemes take a longer path: they stay
// in state.phoneme_draft across frames and reach the note through apply_phoneme_text once the
// field is left. Apart from draw_note_page, the functions outside the unnamed namespaces compute
// values or change data without drawing.
constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// A line of muted text at `size`, wrapped at the panel's edge.
void muted_note(float size, std::string_view text) {
    FontScope font(FontFamily::Proportional, size);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Like muted_note, but in the current font and colour. Passing the end pointer means the view
// needs no terminating zero, and a "%" in the text is printed as it is.
void wrapped_text(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

// Decides whether a phoneme draft still fits its note. Pitch, language and style are not compared,
// so changing them keeps the draft, while a new start, length, lyric or syllable list ends it.
bool same_note(const NoteData& a, const NoteData& b) {
    return a.tick == b.tick && a.len == b.len && a.lyric == b.lyric && a.syls == b.syls;
}

// The id of the phoneme field in the page's id scope.
ImGuiID phoneme_field_id() { return ImGui::GetID("##phonemes"); }

}  // namespace

// The set iterates in ascending order, so front() of the result is the lowest selected index, the
// note whose values the page shows. Later code indexes track.notes with these numbers unchecked,
// so they have to pass through this filter first. With {1, 4, 9} and 5 notes the result is {1, 4}.
std::vector<size_t> existing_selection(const std::set<size_t>& selection, size_t note_count) {
    std::vector<size_t> out;
    for (size_t i : selection)
        if (i < note_count) out.push_back(i);
    return out;
}

std::string note_pitch_name(double pitch) {
    const int64_t p = numeric::saturate_cast<int64_t>(std::round(pitch));
    // Floor division without negating p, which overflows at the type's minimum.
    const int64_t rest = p % 12;
    // A C++ remainder takes the sign of the dividend: -1 % 12 is -1, and adding 12 gives 11, the
    // B.
    const int64_t name = rest < 0 ? rest + 12 : rest;
    // Integer division truncates toward zero, so a negative remainder takes off one more to reach
    // the floor. Pitch 60 gives 5 - 0 - 1 = 4, hence C4; pitch -1 gives 0 - 1 - 1 = -2, hence B-2.
    const int64_t octave = p / 12 - (rest < 0 ? 1 : 0) - 1;
    return fmt::format("{}{}", kNoteNames[name], octave);
}

std::string note_start_text(double tick) {
    const double b = tick / kProjectResolution;
    // Floor, unlike truncation, also gives a beat of 1 or more for ticks before zero. At 480 ticks
    // a beat, tick 2400 is 5 beats, so bar index 1 and beat 5 - 4 + 1 = 2: "bar 2 beat 2.00". Tick
    // -480 gives "bar 0 beat 4.00".
    const double bar = std::floor(b / 4.0);
    const double beat = b - bar * 4.0 + 1.0;
    return fmt::format("bar {} beat {:.2f}", numeric::saturate_cast<int64_t>(bar) + 1, beat);
}

std::string note_length_text(double len) { return fmt::format("{:.2f} beats", len / kProjectResolution); }

uint8_t note_language_byte(const NoteData& note) {
    // 3 stands for "no language of its own", so a Language value stored on a note must stay below
    // 3 to be told apart from it.
    return note.language ? static_cast<uint8_t>(*note.language) : uint8_t{3};
}

std::vector<Language> collect_note_languages(const std::vector<size_t>& selection, const TrackData& track) {
    std::vector<Language> out;
    out.reserve(selection.size());
    // Entry k belongs to selection[k]; set_note_languages hands both lists on together, so the
    // order must not change.
    for (size_t i : selection) out.push_back(track.notes[i].language.value_or(track.language));
    return out;
}

uint8_t selection_language_code(const std::vector<size_t>& selection, const TrackData& track) {
    if (selection.empty()) return 3;
    // The stored bytes are compared, not the effective languages: a note that follows the track
    // and a note set to that same language by hand count as different and give 3.
    const uint8_t first = note_language_byte(track.notes[selection.front()]);
    for (size_t i : selection)
        if (note_language_byte(track.notes[i]) != first) return 3;
    return first;
}

void set_note_languages(TrackData& track, const std::vector<size_t>& selection, uint8_t code) {
    // This must be read before the loop overwrites the languages, because afterwards the old
    // effective ones can no longer be worked out from the notes.
    const std::vector<Language> before = collect_note_languages(selection, track);
    for (size_t i : selection)
        track.notes[i].language = code >= 3 ? std::nullopt : std::optional(static_cast<Language>(code));
    track.resyllabify_notes(selection, before);
}

StyleRowView style_row_view(const NoteData& first, StyleField field, std::string_view label, double voice_value) {
    // The test is whether an override exists, not whether it is nonzero, so a stored 0 is shown as
    // the note's own value. The suffix goes away as soon as a drag stores a value, so the label
    // changes in the middle of the drag.
    const std::optional<double>& stored = first.style.*field;
    if (stored) return {std::string(label), *stored};
    return {fmt::format("{} (voice)", label), voice_value};
}

VoiceStyleValues voice_style_values(const TrackData& track) {
    const VoiceProfile voice = track.synthesis_voice().clamped();
    // The values follow the field order of VoiceStyleValues. The delay is multiplied by 1000 to
    // get milliseconds: 0.25 becomes 250.
    return {voice.portamento_ms, voice.vibrato_delay * 1000.0, voice.vibrato_depth, voice.vibrato_rate};
}

PhonemeFactors phoneme_row_factors(const NoteData& note, int kind, size_t index, std::string_view phoneme) {
    // Kind 1 reads the vowel list, any other kind the phoneme list. Entries are found by position,
    // so the name is compared as well: an entry stored for a different phoneme at that index is
    // ignored and the row shows 100 %.
    const std::vector<PhAdj>& list = kind == 1 ? note.style.vowels : note.style.phonemes;
    if (index < list.size() && list[index].ph == phoneme) return {list[index].len, list[index].strength};
    return {};
}

void apply_phoneme_text(InspectorContext& context, size_t track_index, size_t note_index, std::string_view text) {
    if (track_index >= context.project.tracks.size()) return;
    TrackData& track = context.project.tracks[track_index];
    if (note_index >= track.notes.size()) return;
    const NoteData& note = track.notes[note_index];
    const std::string_view trimmed = text::trim_white_space(text);
    // Leaving the field with the same text ends here, so it adds no undo step and does not mark
    // the project as edited.
    if (trimmed == note_phoneme_text(note)) return;
    // The splitter works on a copy, so a refusal cannot leave the note half changed, and the
    // snapshot taken after a success still holds the old note.
    NoteData copy = note;
    const Result<void> split = split_phonemes_into_syllables(copy, trimmed, note.language.value_or(track.language));
    if (!split) {
        context.status = fmt::format("Phonemes not changed: {}", split.error());
        return;
    }
    context.push_undo(context.project);
    context.project.tracks[track_index].notes[note_index] = std::move(copy);
    context.edited = true;
}

bool phoneme_draft_alive(const PhonemeDraft& draft, const Project& project) {
    // An undo or a delete may have shortened either list since the draft was stored, so both
    // indices are checked before they are used.
    if (draft.track >= project.tracks.size()) return false;
    const TrackData& track = project.tracks[draft.track];
    return draft.note < track.notes.size() && same_note(track.notes[draft.note], draft.was);
}

namespace {

// Pushes one undo snapshot when a gesture starts, writes `apply` over every
// selected note when it changed.
template <class Apply>
void edit_selected(InspectorContext& context, const std::vector<size_t>& selection, const SliderResult& r,
                   Apply apply) {
    // The snapshot comes on the frame the gesture starts and before any write. Later frames of the
    // same drag only write values, so the whole drag is undone in one step.
    if (r.started) context.push_undo(context.project);
    if (!r.changed) return;
    TrackData& track = context.project.tracks[context.track];
    // Each note gets the same absolute value; differences between the selected notes are not kept.
    for (size_t i : selection) apply(track.notes[i], r.value);
    context.edited = true;
}

void draw_note_info_grid(const NoteData& note) {
    struct Row {
        const char* caption;
        std::string value;
        bool strong;
    };
    const Row rows[] = {{"Lyric", note.lyric, true},
                        {"Pitch", note_pitch_name(note.pitch), false},
                        {"Start", note_start_text(note.tick), false},
                        {"Length", note_length_text(note.len), false}};
    ImGui::PushID("note_info");
    // The widest caption sets where the value column begins, so all captions are measured before
    // the first row is placed.
    float caption_w = 0.0f;
    for (const Row& row : rows) caption_w = std::max(caption_w, ImGui::CalcTextSize(row.caption).x);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float y = origin.y;
    for (const Row& row : rows) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
        ImGui::TextUnformatted(row.caption);
        ImGui::PopStyleColor();
        float h = ImGui::GetItemRectSize().y;
        ImGui::SetCursorScreenPos(ImVec2(origin.x + caption_w + 10.0f, y));
        {
            FontScope font(row.strong ? FontFamily::Strong : FontFamily::Proportional, ui::kDefaultFontSize);
            ImGui::TextUnformatted(row.value.c_str());
        }
        note_control(std::string("info ") + row.caption);
        h = std::max(h, ImGui::GetItemRectSize().y);
        // The taller of caption and value sets the step, since their fonts can differ. With
        // heights 14 and 16 the next row starts 16 + 6 = 22 lower.
        y += h + 6.0f;
    }
    // Takes back the gap added after the last row. The empty Dummy then submits an item there,
    // because moving the cursor alone does not extend ImGui's content area.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, y - 6.0f));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::PopID();
}

void note_style_row(InspectorContext& context, const std::vector<size_t>& selection, std::string_view label,
                    SliderPoles poles, double voice_value, double min, double max, int decimals,
                    std::string_view suffix, StyleField field, std::string_view id) {
    const TrackData& track = context.project.tracks[context.track];
    // front() needs a selection that is not empty; draw_note_page returns before the rows when
    // nothing is selected.
    const StyleRowView view = style_row_view(track.notes[selection.front()], field, label, voice_value);
    // The fixed id keeps the slider the same widget when the "(voice)" suffix disappears from its
    // label during the drag.
    const SliderResult r = labeled_slider(view.label, poles, view.value, {min, max}, decimals, suffix, id);
    edit_selected(context, selection, r, [field](NoteData& n, double v) { n.style.*field = v; });
}

void note_style_group(InspectorContext& context, const std::vector<size_t>& selection,
                      std::initializer_list<StyleField> fields, std::string_view id) {
    TrackData& track = context.project.tracks[context.track];
    // A single override on a single selected note is enough to enable the button.
    bool any = false;
    for (size_t i : selection)
        for (StyleField f : fields) any |= (track.notes[i].style.*f).has_value();
    // The Transition and Vibrato groups have a button with the same text, so the pushed id is what
    // keeps the two apart for ImGui.
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::BeginDisabled(!any);
    const bool clicked = ImGui::SmallButton("Use the voice's");
    ImGui::EndDisabled();
    note_control(fmt::format("Use the voice's {}", id));
    // ImGui reports a disabled item as not hovered without this flag, and the greyed button would
    // then show no tooltip.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Clear these settings on the selected notes");
    ImGui::PopID();
    if (!clicked || !any) return;
    context.push_undo(context.project);
    // The overrides are emptied rather than filled with the voice's numbers, so these rows follow
    // the voice again, including its later changes.
    for (size_t i : selection)
        for (StyleField f : fields) track.notes[i].style.*f = std::nullopt;
    context.edited = true;
}

// The duration and strength rows of the one selected note.
void phoneme_factor_blocks(InspectorContext& context, size_t note_index) {
    const NoteData& note = context.project.tracks[context.track].notes[note_index];
    const std::vector<PhonemeRow> rows = list_syllable_phonemes(note);
    if (rows.empty()) return;
    bool undo = false;
    struct Change {
        int kind;
        size_t index;
        double duration;
        double strength;
    };
    // One change at most is kept per frame, and it is applied after both blocks, once the loops
    // have stopped reading the note and the undo snapshot has been taken.
    std::optional<Change> change;
    // Duration is a share measured against the other phonemes, so with a single row the loop
    // starts at 1 and draws Strength alone.
    for (int block = rows.size() == 1 ? 1 : 0; block < 2; ++block) {
        const bool duration = block == 0;
        add_space(4);
        {
            FontScope font(FontFamily::Proportional, 13);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
            ImGui::TextUnformatted(duration ? "Duration" : "Strength");
            ImGui::PopStyleColor();
        }
        note_control(duration ? "Duration caption" : "Strength caption");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "%s", duration ? "How much of the note each one gets, next to the others" : "How loud each one is");
        ImGui::PushID(block);
        for (size_t r = 0; r < rows.size(); ++r) {
            const PhonemeRow& row = rows[r];
            const PhonemeFactors f = phoneme_row_factors(note, row.kind, row.index, row.text);
            // The limits are percentages. Duration runs from 10 to 300 and strength up to 200; a
            // row of kind 1 cannot go below 10 in strength, while the other kinds can reach 0.
            const double min = duration ? 10.0 : row.kind == 1 ? 10.0 : 0.0;
            const double max = duration ? 300.0 : 200.0;
            // The same phoneme can occur more than once in a note, so the row number, not the
            // text, keeps the ids distinct.
            ImGui::PushID(static_cast<int>(r));
            const SliderResult s = setting_row(row.text, 30.0f, FontFamily::Monospace, 13.0f,
                                               (duration ? f.duration : f.strength) * 100.0, min, max, 100.0);
            note_control(fmt::format("{} row {}", duration ? "Duration" : "Strength", r));
            ImGui::PopID();
            undo |= s.started;
            // The adjustment is stored as a pair, so the factor that is not being dragged is
            // carried over. Dragging Duration to 150 on a row with strength 0.8 gives 1.5 and 0.8.
            if (s.changed) {
                change = duration ? Change{row.kind, row.index, s.value / 100.0, f.strength}
                                  : Change{row.kind, row.index, f.duration, s.value / 100.0};
            }
        }
        ImGui::PopID();
    }
    if (undo) context.push_undo(context.project);
    if (change) {
        context.project.tracks[context.track].notes[note_index].set_syllable_adjust(change->kind, change->index,
                                                                                    change->duration, change->strength);
        context.edited = true;
    }
}

void phonemes_section(InspectorState& state, InspectorContext& context, size_t note_index) {
    const size_t track_index = context.track;
    const NoteData& note = context.project.tracks[track_index].notes[note_index];
    const bool own =
        state.phoneme_draft && state.phoneme_draft->track == track_index && state.phoneme_draft->note == note_index;
    // The string is rebuilt each frame and the note does not change while the user types, so the
    // draft has to win over the note's stored text. A draft for another note is not shown here.
    std::string text = own ? state.phoneme_draft->text : note_phoneme_text(note);
    {
        FontScope font(FontFamily::Monospace, 14);
        // The second case pushes the colour already in use, so the single pop below matches either
        // way.
        ImGui::PushStyleColor(ImGuiCol_Text, note.ph_manual ? ui::colour(ui::Colour::TypedPhoneme).packed()
                                                            : ImGui::GetColorU32(ImGuiCol_Text));
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool typed = ImGui::InputTextWithHint("##phonemes", "silent", &text);
        ImGui::PopStyleColor();
        note_control("phonemes");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "Type phonemes (k AO l IH ng, sh i) and press Enter. Empty it to go back to the "
                "lyric's own.");
        // The copy of the note is what phoneme_draft_alive later compares with the project, to
        // notice that another note has come to stand at this index.
        if (typed) state.phoneme_draft = PhonemeDraft{track_index, note_index, text, note};
    }
    if (ImGui::IsItemDeactivated()) {
        // The field is deactivated by Enter, by a click elsewhere and by Escape alike; only the
        // key state tells that the typing is to be thrown away.
        const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        std::optional<PhonemeDraft> draft = std::move(state.phoneme_draft);
        // A moved-from optional still counts as holding a value, so without the reset a draft
        // would seem to be pending on the next frame.
        state.phoneme_draft.reset();
        if (!escape && draft) apply_phoneme_text(context, draft->track, draft->note, draft->text);
    }
    phoneme_factor_blocks(context, note_index);
    // Read after the field and the sliders have had their turn, so the button appears or goes in
    // the same frame as their edit.
    const NoteData& after = context.project.tracks[track_index].notes[note_index];
    if (!after.style.phonemes.empty() || !after.style.vowels.empty()) {
        if (ImGui::Button("All back to 100 %")) {
            context.push_undo(context.project);
            NoteStyle& style = context.project.tracks[track_index].notes[note_index].style;
            // Both lists have to be cleared, since phoneme_row_factors reads one or the other
            // depending on the kind.
            style.phonemes.clear();
            style.vowels.clear();
            context.edited = true;
        }
        note_control("All back to 100 %");
    }
}

void language_section(InspectorContext& context, const std::vector<size_t>& selection) {
    const TrackData& track = context.project.tracks[context.track];
    const uint8_t current = selection_language_code(selection, track);
    const uint8_t chosen = language_combo("note_lang", current, static_cast<uint8_t>(track.language), true);
    note_control("note_lang");
    // Codes 0 to 3 count as a choice, 3 being the track's language; a larger value leaves the
    // notes and the undo history alone.
    if (chosen <= 3) {
        context.push_undo(context.project);
        set_note_languages(context.project.tracks[context.track], selection, chosen);
        context.edited = true;
    }
    muted_note(12, "Hand-typed phonemes stay as they are.");
}

void vibrato_section(InspectorContext& context, const std::vector<size_t>& selection, const VoiceStyleValues& voice) {
    TrackData& track = context.project.tracks[context.track];
    // The box is ticked only when all selected notes have vibrato. A mixed selection shows it
    // empty, and the first click turns vibrato on for all of them.
    bool on = std::all_of(selection.begin(), selection.end(), [&](size_t i) { return track.notes[i].vibrato; });
    if (ImGui::Checkbox("Vibrato on this note", &on)) {
        context.push_undo(context.project);
        for (size_t i : selection) track.notes[i].vibrato = on;
        context.edited = true;
    }
    note_control("Vibrato on this note");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Notes with an imported pitch curve keep that curve.");
    // `on` already holds the state after a click, so the rows appear or vanish in that same frame.
    // They stay hidden for a mixed selection.
    if (!on) return;
    note_style_row(context, selection, "Start", {"right away", "later in the note"}, voice.vib_start_ms, 0, 2000, 0,
                   " ms", &NoteStyle::vib_start_ms, "vib_start_ms");
    note_style_row(context, selection, "Depth", {"none", "wide"}, voice.vib_depth_cents, 0, 200, 0, " cents",
                   &NoteStyle::vib_depth_cents, "vib_depth_cents");
    note_style_row(context, selection, "Rate", {"slow", "fast"}, voice.vib_rate_hz, 2, 12, 1, " Hz",
                   &NoteStyle::vib_rate_hz, "vib_rate_hz");
    // VoiceStyleValues carries no fade times, so the values shown without an override are fixed
    // here: 350 ms in and 0 ms out.
    note_style_row(context, selection, "Fade in", {"sudden", "gradual"}, 350, 0, 1000, 0, " ms",
                   &NoteStyle::vib_fade_in_ms, "vib_fade_in_ms");
    note_style_row(context, selection, "Fade out", {"to the end", "dies away before the end"}, 0, 0, 1000, 0, " ms",
                   &NoteStyle::vib_fade_out_ms, "vib_fade_out_ms");
    note_style_group(context, selection,
                     {&NoteStyle::vib_start_ms, &NoteStyle::vib_depth_cents, &NoteStyle::vib_rate_hz,
                      &NoteStyle::vib_fade_in_ms, &NoteStyle::vib_fade_out_ms},
                     "vibrato");
}

// Ends a draft that no longer belongs to the note the field shows: one whose
// note is gone (an undo or a delete) ends unwritten; one whose field lost the
// focus while the page showed another note, or no note, is applied as a
// click elsewhere applies it.
void settle_phoneme_draft(InspectorState& state, InspectorContext& context, std::optional<size_t> shown_note) {
    if (!state.phoneme_draft) return;
    // The id is a hash over ImGui's current id stack, so the caller must already have pushed
    // "note_page" for it to match the field.
    const ImGuiID field = phoneme_field_id();
    const bool active = ImGui::GetActiveID() == field;
    // On the frame the field loses the focus it is no longer active, yet the draft must last until
    // phonemes_section sees the deactivation and checks for Escape.
    const bool was_active = GImGui->ActiveIdPreviousFrame == field;
    const PhonemeDraft& draft = *state.phoneme_draft;
    const bool alive = phoneme_draft_alive(draft, context.project);
    const bool shown = shown_note && draft.track == context.track && draft.note == *shown_note;
    if (alive && shown && (active || was_active)) return;
    // `draft` refers into the state and must not be read after this move; `alive` was worked out
    // before it for that reason.
    std::optional<PhonemeDraft> taken = std::move(state.phoneme_draft);
    state.phoneme_draft.reset();
    // An active text field keeps its own edit buffer, so the old typing would otherwise carry over
    // to the note now shown.
    if (active) ImGui::ClearActiveID();
    if (alive) apply_phoneme_text(context, taken->track, taken->note, taken->text);
}

}  // namespace

void draw_note_page(InspectorState& state, InspectorContext& context) {
    if (context.track >= context.project.tracks.size()) {
        strong_label("Note", "");
        // This path returns before PushID, so it needs no PopID, unlike the later return for an
        // empty selection.
        state.phoneme_draft.reset();
        return;
    }
    ImGui::PushID("note_page");
    {
        const TrackData& track = context.project.tracks[context.track];
        strong_label("Note", fmt::format("{}, sung by {}", track.name, track.voice.name));
    }
    const std::vector<size_t> selection =
        existing_selection(context.selection, context.project.tracks[context.track].notes.size());
    // The phoneme field is drawn for a single note only, so with several selected a pending draft
    // is dropped without being applied.
    if (selection.size() > 1) {
        state.phoneme_draft.reset();
    } else {
        settle_phoneme_draft(state, context,
                             selection.empty() ? std::nullopt : std::optional<size_t>(selection.front()));
    }
    if (selection.empty()) {
        muted_note(ui::kDefaultFontSize, "No note selected");
        note_control("No note selected");
        ImGui::PopID();
        return;
    }
    if (selection.size() == 1) {
        draw_note_info_grid(context.project.tracks[context.track].notes[selection.front()]);
    } else {
        const std::string line =
            fmt::format("{} notes selected. Changes below apply to all of them.", selection.size());
        wrapped_text(line);
        note_control(line);
    }
    if (selection.size() == 1 && section_header("note", "Phonemes", context.frame))
        phonemes_section(state, context, selection.front());
    if (section_header("note", "Language", context.frame)) language_section(context, selection);
    if (section_header("note", "Strength", context.frame)) {
        // Strength is stored as a factor and shown in percent: a stored 0.25 appears as 25, and
        // dragging to -40 stores -0.4. It is not an optional override, so the row has no "(voice)"
        // form.
        const double first = context.project.tracks[context.track].notes[selection.front()].style.strength;
        const SliderResult r =
            labeled_slider("How hard it is sung", SliderPoles{"softer and gentler", "louder and more pressed"},
                           first * 100.0, {-100.0, 100.0}, 0, " %");
        edit_selected(context, selection, r, [](NoteData& n, double v) { n.style.strength = v / 100.0; });
    }
    const VoiceStyleValues voice = voice_style_values(context.project.tracks[context.track]);
    if (section_header("note", "Transition", context.frame)) {
        note_style_row(context, selection, "Glide in", {"quick", "slow slide from the note before"}, voice.glide_in_ms,
                       0, 500, 0, " ms", &NoteStyle::glide_in_ms, "glide_in_ms");
        // Glide out and Overshoot have no counterpart in VoiceStyleValues, so 0 is shown as the
        // value without an override.
        note_style_row(context, selection, "Glide out", {"on the next note", "slides early into the next note"}, 0, 0,
                       500, 0, " ms", &NoteStyle::glide_out_ms, "glide_out_ms");
        note_style_row(context, selection, "Overshoot", {"dips short", "goes past the note"}, 0, -100, 100, 0, " cents",
                       &NoteStyle::overshoot_cents, "overshoot_cents");
        note_style_group(context, selection,
                         {&NoteStyle::glide_in_ms, &NoteStyle::glide_out_ms, &NoteStyle::overshoot_cents},
                         "transition");
    }
    if (section_header("note", "Vibrato", context.frame)) vibrato_section(context, selection, voice);
    if (section_header("note", "Timing", context.frame)) {
        // The offset is stored in milliseconds, as shown, and needs no scaling.
        const double first = context.project.tracks[context.track].notes[selection.front()].style.offset_ms;
        const SliderResult r =
            labeled_slider("Offset", SliderPoles{"sings earlier", "sings later"}, first, {-200.0, 200.0}, 0, " ms");
        edit_selected(context, selection, r, [](NoteData& n, double v) { n.style.offset_ms = v; });
    }
    add_space(6);
    muted_note(12, "Double-click a note in the piano roll to change its lyric.");
    ImGui::PopID();
}
