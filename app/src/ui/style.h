// The interface's look: the program's colours by name, the dark theme made
// from them, and the spacing and interaction values that hold whichever theme
// is in force.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imgui.h"
#include "ui/colour.h"

namespace ui {

// Every colour the program paints with, by what it paints. A view never
// writes a colour out; it asks for one of these names (`colour(Colour::Accent)`),
// and where it needs the same colour at another alpha it takes the named one
// with `at_alpha` or `scaled`. The values are in `app_palette` below, the one
// place to change them. A track's colour is stored in the project as an index
// into the eight Track colours.
enum class Colour : uint8_t {
    // Text and marks that every view shares.
    Text,           // primary text, light icons, focus outlines
    MutedText,      // captions, hints, notices, detail lines, ruler labels
    DimText,        // dormant icons, the status line, bar numbers, toggle letters
    LightText,      // light list text: track names, file names, values under the pointer
    Highlight,      // highlighted text and marks: titles on hover, slider knobs, the current track's name
    Accent,         // active tab icon, focus rings, cursors, warnings, the main action's fill
    AccentHovered,  // the main action's fill under the pointer
    AccentPressed,  // the main action's fill while pressed
    OnAccent,       // text and icons on the accent or a track's colour
    ErrorText,      // error lines of the notices
    TypedPhoneme,   // phonemes the user typed by hand
    Rule,           // rule lines, separators and panel outlines
    SliderGroove,   // the groove of sliders, knobs and progress bars
    SliderFill,     // the filled part of a slider's groove
    FieldFill,      // text fields and the position box
    Overlap,        // notes that overlap others
    DisabledIcon,   // icons of controls that cannot be used now
    // The windows and Dear ImGui's own widgets.
    WindowBackground,  // windows, pop-ups, modals, the inspector
    PanelBackground,   // menu bars and title bars of Dear ImGui windows
    WindowBorder,      // outlines of windows, pop-ups and modals
    ModalBackdrop,     // the shade over everything behind a modal
    Selection,         // selected text and list entries
    ControlFill,       // buttons, slider grabs, scroll bar grabs; an icon button that is on
    ControlHovered,
    ControlActive,
    FrameFill,  // frames of Dear ImGui's fields and check boxes
    FrameHovered,
    FrameActive,
    HeaderOpen,  // an open collapsing header or menu item
    // The panels of the main window and the pieces of the shell.
    EdgeBar,  // the menu bar, the status line and the inspector's tab strip
    ToolbarPanel,
    NoticePanel,
    TracksPanel,
    LanePanel,
    TopBarGroup,  // the rounded groups of the top bar
    InspectorTabHovered,
    IconButtonHovered,
    IconButtonPressed,
    TextButtonFill,
    TextButtonHovered,
    ListEntryHovered,  // a recent project on the start window under the pointer
    NoticeActionHovered,
    // The piano roll.
    RollBackground,
    RollWhiteRow,
    RollBlackRow,
    RollRowLine,
    RollCRowLine,  // the line under each C
    RollBeatLine,
    RollBarLine,
    RollSnapLine,
    RollRuler,
    RollKeys,  // the keyboard's white keys
    RollKeySeparator,
    RollBlackKey,
    RollCLabel,  // "C4" and the other C names on the keyboard
    RollGrey,    // selected overlapping notes and the marks of notes being placed
    RollSelectedNote,
    RollNoteOutline,
    RollDark,  // text on notes and the underlays of the pitch line and labels
    RollPitchLine,
    RollPitchLyric,
    RollLyricPhoneme,
    RollScrollTrack,
    RollScrollThumb,
    RollScrollThumbIdle,
    // The parameter lane under the roll.
    LaneBackground,
    LaneLabelColumn,
    LaneBarLine,
    LaneBeatLine,
    LaneNeutralLine,
    LaneCurve,
    LaneHoverLine,
    // The song view: track rows, their controls, clips and the ruler.
    TrackRowCurrent,
    TrackRowOther,
    TrackRowLine,
    TrackBarLine,
    TrackBeatLine,
    AudioTrack,  // the accent of an audio track's row
    MuteOnFill,
    MuteOnText,
    SoloOnFill,
    SoloOnText,
    KnobValue,
    ToggleOff,
    ToggleOutline,
    SongRulerTick,
    SongScrollThumb,
    SongScrollThumbHovered,
    ClipBox,
    ClipWaveform,
    ClipEdge,
    SwatchOutline,  // the frame around a track's own colour in the Colour menu
    // The eight colours a track can take.
    Track1,
    Track2,
    Track3,
    Track4,
    Track5,
    Track6,
    Track7,
    Track8,
    Count
};

inline constexpr size_t kColourCount = static_cast<size_t>(Colour::Count);
inline constexpr size_t kTrackColourCount = 8;
using Palette = std::array<Rgba, kColourCount>;

// The program's colours, filled name by name.
constexpr Palette app_palette() {
    Palette p{};
    p.fill(Rgba::transparent());  // every name is given an opaque or shaded colour below
    auto set = [&p](Colour name, Rgba value) { p[static_cast<size_t>(name)] = value; };
    set(Colour::Text, Rgba::rgb(230, 230, 227));
    set(Colour::MutedText, Rgba::rgb(140, 144, 151));
    set(Colour::DimText, Rgba::rgb(155, 158, 164));
    set(Colour::LightText, Rgba::rgb(201, 203, 207));
    set(Colour::Highlight, Rgba::rgb(244, 239, 230));
    set(Colour::Accent, Rgba::rgb(255, 106, 61));
    set(Colour::AccentHovered, Rgba::rgb(255, 132, 90));
    set(Colour::AccentPressed, Rgba::rgb(224, 85, 44));
    set(Colour::OnAccent, Rgba::rgb(20, 21, 23));
    set(Colour::ErrorText, Rgba::rgb(255, 179, 154));
    set(Colour::TypedPhoneme, Rgba::rgb(255, 179, 154));
    set(Colour::Rule, Rgba::rgb(44, 46, 51));
    set(Colour::SliderGroove, Rgba::rgb(52, 54, 59));
    set(Colour::SliderFill, Rgba::rgb(184, 185, 181));
    set(Colour::FieldFill, Rgba::rgb(13, 14, 15));
    set(Colour::Overlap, Rgba::rgb(85, 87, 93));
    set(Colour::DisabledIcon, Rgba::rgb(85, 87, 93));

    set(Colour::WindowBackground, Rgba::rgb(30, 31, 34));
    set(Colour::PanelBackground, Rgba::rgb(24, 25, 27));
    set(Colour::WindowBorder, Rgba::rgb(58, 60, 66));
    set(Colour::ModalBackdrop, Rgba{0, 0, 0, 100});
    set(Colour::Selection, Rgba::rgb(74, 77, 84));
    set(Colour::ControlFill, Rgba::rgb(74, 77, 84));
    set(Colour::ControlHovered, Rgba::rgb(106, 109, 117));
    set(Colour::ControlActive, Rgba::rgb(140, 144, 151));
    set(Colour::FrameFill, Rgba::rgb(42, 43, 47));
    set(Colour::FrameHovered, Rgba::rgb(53, 54, 58));
    set(Colour::FrameActive, Rgba::rgb(63, 64, 68));
    set(Colour::HeaderOpen, Rgba::rgb(53, 54, 58));

    set(Colour::EdgeBar, Rgba::rgb(20, 21, 23));
    set(Colour::ToolbarPanel, Rgba::rgb(32, 33, 36));
    set(Colour::NoticePanel, Rgba::rgb(42, 44, 49));
    set(Colour::TracksPanel, Rgba::rgb(28, 29, 32));
    set(Colour::LanePanel, Rgba::rgb(32, 33, 36));
    set(Colour::TopBarGroup, Rgba::rgb(22, 23, 25));
    set(Colour::InspectorTabHovered, Rgba::rgb(26, 27, 29));
    set(Colour::IconButtonHovered, Rgba::rgb(48, 50, 55));
    set(Colour::IconButtonPressed, Rgba::rgb(60, 63, 69));
    set(Colour::TextButtonFill, Rgba::rgb(42, 43, 47));
    set(Colour::TextButtonHovered, Rgba::rgb(58, 60, 66));
    set(Colour::ListEntryHovered, Rgba::rgb(58, 60, 66));
    set(Colour::NoticeActionHovered, Rgba::rgb(255, 128, 90));

    set(Colour::RollBackground, Rgba::rgb(21, 22, 24));
    set(Colour::RollWhiteRow, Rgba::rgb(24, 25, 28));
    set(Colour::RollBlackRow, Rgba::rgb(19, 20, 22));
    set(Colour::RollRowLine, Rgba::rgb(29, 30, 33));
    set(Colour::RollCRowLine, Rgba::rgb(52, 54, 59));
    set(Colour::RollBeatLine, Rgba::rgb(34, 35, 39));
    set(Colour::RollBarLine, Rgba::rgb(58, 60, 66));
    set(Colour::RollSnapLine, Rgba::rgb(29, 30, 34));
    set(Colour::RollRuler, Rgba::rgb(32, 33, 36));
    set(Colour::RollKeys, Rgba::rgb(233, 232, 228));
    set(Colour::RollKeySeparator, Rgba::rgb(185, 184, 179));
    set(Colour::RollBlackKey, Rgba::rgb(29, 30, 33));
    set(Colour::RollCLabel, Rgba::rgb(75, 78, 84));
    set(Colour::RollGrey, Rgba::rgb(155, 158, 164));
    set(Colour::RollSelectedNote, Rgba::rgb(255, 242, 201));
    set(Colour::RollNoteOutline, Rgba{0, 0, 0, 100});
    set(Colour::RollDark, Rgba::rgb(20, 21, 23));
    set(Colour::RollPitchLine, Rgba::rgb(244, 239, 230));
    set(Colour::RollPitchLyric, Rgba::rgb(201, 203, 207));
    set(Colour::RollLyricPhoneme, Rgba::rgb(164, 168, 174));
    set(Colour::RollScrollTrack, Rgba::rgb(20, 21, 23));
    set(Colour::RollScrollThumb, Rgba::rgb(155, 158, 164));
    set(Colour::RollScrollThumbIdle, Rgba::rgb(85, 87, 93));

    set(Colour::LaneBackground, Rgba::rgb(26, 27, 30));
    set(Colour::LaneLabelColumn, Rgba::rgb(32, 33, 36));
    set(Colour::LaneBarLine, Rgba::rgb(52, 54, 59));
    set(Colour::LaneBeatLine, Rgba::rgb(36, 37, 41));
    set(Colour::LaneNeutralLine, Rgba::rgb(58, 60, 66));
    set(Colour::LaneCurve, Rgba::rgb(255, 138, 102));
    set(Colour::LaneHoverLine, Rgba::rgb(255, 106, 60));  // its blue one below the accent's

    set(Colour::TrackRowCurrent, Rgba::rgb(38, 39, 43));
    set(Colour::TrackRowOther, Rgba::rgb(28, 29, 32));
    set(Colour::TrackRowLine, Rgba::rgb(42, 44, 48));
    set(Colour::TrackBarLine, Rgba::rgb(52, 54, 59));
    set(Colour::TrackBeatLine, Rgba::rgb(35, 36, 40));
    set(Colour::AudioTrack, Rgba::rgb(139, 143, 151));
    set(Colour::MuteOnFill, Rgba::rgb(90, 45, 34));
    set(Colour::MuteOnText, Rgba::rgb(255, 179, 154));
    set(Colour::SoloOnFill, Rgba::rgb(90, 74, 28));
    set(Colour::SoloOnText, Rgba::rgb(240, 194, 75));
    set(Colour::KnobValue, Rgba::rgb(214, 214, 210));
    set(Colour::ToggleOff, Rgba::rgb(42, 43, 47));
    set(Colour::ToggleOutline, Rgba::rgb(58, 60, 66));
    set(Colour::SongRulerTick, Rgba::rgb(74, 77, 84));
    set(Colour::SongScrollThumb, Rgba::rgb(74, 77, 84));
    set(Colour::SongScrollThumbHovered, Rgba::rgb(140, 144, 151));
    set(Colour::ClipBox, Rgba::rgb(36, 38, 42));
    set(Colour::ClipWaveform, Rgba::rgb(124, 128, 136));
    set(Colour::ClipEdge, Rgba::rgb(216, 218, 222));
    set(Colour::SwatchOutline, Rgba::rgb(255, 255, 255));

    set(Colour::Track1, Rgba::rgb(240, 194, 75));
    set(Colour::Track2, Rgba::rgb(76, 201, 217));
    set(Colour::Track3, Rgba::rgb(166, 216, 74));
    set(Colour::Track4, Rgba::rgb(224, 123, 208));
    set(Colour::Track5, Rgba::rgb(123, 156, 240));
    set(Colour::Track6, Rgba::rgb(240, 138, 93));
    set(Colour::Track7, Rgba::rgb(143, 220, 192));
    set(Colour::Track8, Rgba::rgb(194, 164, 242));
    return p;
}

inline constexpr Palette kAppPalette = app_palette();

constexpr bool every_colour_given(const Palette& palette) {
    for (const Rgba& c : palette)
        if (c.is_transparent()) return false;
    return true;
}
static_assert(every_colour_given(kAppPalette), "app_palette leaves a colour name without a value");

// The colour of a name.
constexpr Rgba colour(Colour name) { return kAppPalette[static_cast<size_t>(name)]; }

// The name of track colour `index`, counted modulo the eight Track colours.
constexpr Colour track_colour_name(size_t index) {
    return static_cast<Colour>(static_cast<size_t>(Colour::Track1) + index % kTrackColourCount);
}

inline constexpr float kCornerRadius = 3.0f;

// The dark theme from the named colours (text, backgrounds, border, selection,
// widget fills per state, corner radius 3, no shadow, no growth under the pointer).
void apply_app_colours(ImGuiStyle& style);
// Spacing 8 x 6, button padding 9 x 4, controls at least 24 high.
void apply_app_style(ImGuiStyle& style);

}  // namespace ui
