// The About window: a header in the accent colour with the wordmark, the
// running version and the newest engine that can sing, a beta note, and the
// buttons "Open-source licences" and "Close". It keeps no state: the shell
// owns both flags for the frame and acts on them after drawing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ui {
class Frame;
}

inline constexpr float kAboutWidth = 520.0f;
inline constexpr float kAboutHeaderHeight = 190.0f;
inline constexpr std::string_view kBetaNote = "This is a beta. Expect bugs and changes.";
inline constexpr std::string_view kLicencesHover =
    "Fonts, the pronunciation dictionary and the code libraries Tessaryn uses";
inline constexpr std::string_view kLicencesMissing =
    "The licences folder comes with the installed app; this copy was started from its build folder.";

// What the body shows and writes for one frame.
struct AboutInput {
    std::string_view version;           // the running version text
    std::span<const uint32_t> engines;  // available engine versions, newest first
};
struct AboutFlags {
    bool open = true;                    // "Close" clears it
    bool open_licences_request = false;  // "Open-source licences" sets it
};

// "Engine v{}" with the newest available version (20 when the list is empty).
std::string about_engine_text(std::span<const uint32_t> engines);

// The body, run inside the window's frame (no inner margin).
void draw_about_dialog(ui::Frame& frame, const AboutInput& in, AboutFlags& flags);
// Its pieces: the text frame, the footer row, and the footer's right part.
void about_text(ui::Frame& frame, AboutFlags& flags);
void about_footer(ui::Frame& frame, AboutFlags& flags);
void about_close_button(ui::Frame& frame, AboutFlags& flags);
