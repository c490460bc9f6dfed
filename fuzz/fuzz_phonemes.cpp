// Fuzz target: every lyric and phoneme path on any text, and consonant event
// planning on notes whose times and adjustments come from the input (NaN and
// infinities among them). The text's lines are the lyrics of a song; a line
// "onset|coda" gives a note.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/numeric.h"
#include "base/text.h"
#include "fuzz_check.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"

namespace {

// Times and factors that planning must survive.
constexpr double VALUES[] = {0.0,
                             0.5,
                             1.0,
                             -1.0,
                             0.02,
                             1e-9,
                             2.0,
                             0.1,
                             -0.0,
                             1e300,
                             -1e300,
                             7.5,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             0.35};

double value_at(std::string_view line, size_t k) {
    unsigned h = static_cast<unsigned>(line.size() * 31 + k * 17);
    for (char c : line) h = h * 131 + static_cast<unsigned char>(c) + static_cast<unsigned>(k);
    return VALUES[h % std::size(VALUES)];
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        lines.emplace_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // One text through every single-text path.
    (void)english_word_syllables(text);
    (void)letter_to_sound(text);
    (void)arpabet_text_syllables(text);
    (void)japanese_lyric_syllables(text);
    (void)kana_to_romaji_syllables(text);
    (void)is_romaji_syllable(text);
    (void)parse_romaji_syllable(text);
    (void)vocaloid_phonemes_syllables(text, "en");
    (void)syl_items_without_stops(vocaloid_phonemes_syllables(text, "ja"));

    // The lines as a song's lyrics.
    const std::vector<std::string> lyrics = lines_of(text);
    fuzz_require(english_lyrics_syllables(lyrics).size() == lyrics.size(), "one entry per lyric");
    const std::string language = guess_lyrics_language(lyrics);
    fuzz_require(language == "ja" || language == "en", "the lyrics language is ja or en");
    std::vector<std::string> symbols;
    for (std::string_view s : text::split_white_space(text)) symbols.emplace_back(s);
    const std::string vocaloid = guess_vocaloid_language(symbols);
    fuzz_require(vocaloid == "ja" || vocaloid == "en", "the phoneme language is ja or en");

    // The lines as notes: "onset|coda", with times and adjustments drawn from the line.
    std::vector<EngineNote> notes;
    for (const std::string& line : lyrics) {
        EngineNote n;
        size_t bar = line.find('|');
        n.consonant = line.substr(0, bar);
        if (bar != std::string::npos) n.coda = line.substr(bar + 1);
        n.start = value_at(line, 0);
        n.dur = value_at(line, 1);
        for (size_t k = 0; k < line.size() % 4; ++k) {
            n.onset_adj.emplace_back(value_at(line, 2 + k), value_at(line, 6 + k));
            n.coda_adj.emplace_back(value_at(line, 10 + k), value_at(line, 14 + k));
        }
        notes.push_back(std::move(n));
    }
    const std::vector<ConsonantEvent> events = plan_consonant_events(notes);
    for (size_t i = 0; i < events.size(); ++i) {
        fuzz_require(events[i].end > events[i].start, "an event ends after it starts");
        fuzz_require(events[i].note < notes.size(), "an event names one of the notes");
        if (i > 0)
            fuzz_require(!numeric::total_order_less(events[i].start, events[i - 1].start), "events in start order");
    }
    return 0;
}
