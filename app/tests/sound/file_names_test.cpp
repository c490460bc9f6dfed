/*
 * Runs tables of names through the two steps that make a text fit for a file name. One puts an
 * underscore for each forbidden or control character, the other adds one to the stem of a Windows
 * device name.
 */
#include "audio/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(MapFileNameChar, ReplacesForbiddenAndControlCharacters) {
    // Counting goes by character: the two bytes of U+0080 become one underscore. The explicit
    // length 3 keeps the zero byte in the input.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("x\0y", 3), "x_y"},
        {"tab\there", "tab_here"},
        {"del\x7f", "del_"},
        {"c1\xc2\x80\xc2\x9f!", "c1__!"},  // U+0080 and U+009F
        {"\xc2\xa0kept", "\xc2\xa0kept"},  // U+00A0 is no control character
        {"Sänger 歌.", "Sänger 歌."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(audio::map_file_name_char(c.in), c.out) << c.in;
}

TEST(WindowsReservedNames, GetAnUnderscoreAfterTheirStem) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"CON", "CON_"},    {"con", "con_"},        {"Nul.wav", "Nul_.wav"},   {"prn.tar.gz", "prn_.tar.gz"},
        {"AUX", "AUX_"},    {"COM1", "COM1_"},      {"lpt9.txt", "lpt9_.txt"}, {"COM0", "COM0"},
        {"COM10", "COM10"}, {"CONSOLE", "CONSOLE"}, {"ACON", "ACON"},          {"", ""},
        {".CON", ".CON"},   {"CON ", "CON_ "},      {"aux .wav", "aux_ .wav"}, {"LPT", "LPT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio::avoid_windows_reserved_name(c.in), c.out) << c.in;
        // A name is reserved exactly when the other function changes it.
        EXPECT_EQ(audio::is_windows_reserved_name(c.in), c.in != c.out) << c.in;
    }
}

}  // namespace
