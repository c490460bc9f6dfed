// The import benchmarks' generated song in each reader's format: `notes` notes
// of 240 ticks at 120 bpm, lyrics mixing English words and kana, a pitch bend
// or curve on every note and vibrato on every fourth. The benchmarks read the
// 10,000-note song; the tests check that every reader still imports it to the
// same records.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace generated_songs {

// Builds one song as text in four project formats, so that readers of different formats can be
// compared on the same music. Each builder loops over the note index and takes word, pitch and
// length from the same helpers, which keeps the formats in step. Nothing is random or stored
// between calls, so equal counts give equal bytes, which a pinned digest of the imported song
// depends on.
inline constexpr int TICKS = 240;
// The table alternates English at even indexes and kana at odd ones, and vsqx() relies on that
// parity. The index must not be negative.
inline const char* lyric(int i) {
    static const char* const lyrics[] = {"hello", "\u3042", "love", "\u304B", "sky", "\u3055", "dream", "\u306A"};
    return lyrics[i % 8];
}
// Steps of 5 modulo 12 visit all twelve pitches from 60 to 71 before repeating: 60, 65, 70, 63 and
// so on.
inline int tone(int i) { return 60 + (i * 5) % 12; }

inline std::string ust(int notes) {
    std::string s = "[#VERSION]\nUST Version1.2\n[#SETTING]\nTempo=120.00\nProjectName=bench\n";
    for (int i = 0; i < notes; ++i) {
        s += fmt::format(
            "[#{:04}]\nLength={}\nLyric={}\nNoteNum={}\nIntensity=100\nPBS=-20;-10\nPBW=40,60\nPBY=0,5\nPBM=,s\n", i,
            TICKS, lyric(i), tone(i));
        // Must come before the next section header, since keys belong to the section that is open.
        if (i % 4 == 0) s += "VBR=65,180,35,20,20,0,0\n";
    }
    return s + "[#TRACKEND]\n";
}

inline std::string ustx(int notes) {
    std::string s =
        "name: bench\nresolution: 480\nbpm: 120\ntempos:\n- position: 0\n  bpm: 120\n"
        "tracks:\n- track_name: Lead\n  volume: 0\nvoice_parts:\n- name: part\n  track_no: 0\n  position: 0\n  "
        "notes:\n";
    for (int i = 0; i < notes; ++i) {
        s += fmt::format(
            "  - position: {}\n    duration: {}\n    tone: {}\n    lyric: {}\n    pitch:\n      data:\n"
            "      - {{x: -25, y: -5, shape: io}}\n      - {{x: 25, y: 0, shape: l}}\n      snap_first: true\n",
            i * TICKS, TICKS, tone(i), lyric(i));
        s += fmt::format("    vibrato: {{length: {}, period: 175, depth: 25, in: 10, out: 10, shift: 0, drift: 0}}\n",
                         i % 4 == 0 ? 30 : 0);
    }
    return s;
}

inline std::string svp(int notes) {
    // The products need 64 bits: step is 352,800,000, so note 7 already starts at 2,469,600,000,
    // past a 32-bit int.
    const int64_t q = 705600000, step = q / 2;  // 240 ticks
    std::string note_list, points;
    for (int i = 0; i < notes; ++i) {
        // Separators go before all entries but the first, because JSON allows no trailing comma.
        if (i) note_list += ",", points += ",";
        note_list +=
            fmt::format(R"({{"onset": {}, "duration": {}, "lyrics": "{}", "phonemes": "", "pitch": {}, "detune": 0}})",
                        i * step, step, lyric(i), tone(i));
        // A bend into every note, deeper on every fourth.
        points += fmt::format("{}, {}, {}, 0", i * step, i % 4 == 0 ? -80 : -30, i * step + step / 4);
    }
    return R"({"time": {"tempo": [{"position": 0, "bpm": 120}]}, "library": [], "tracks": [{"name": "Lead",)"
           R"( "mixer": {"gainDecibel": 0}, "mainRef": {"blickOffset": 0, "database": {"language": "english"}},)"
           R"( "mainGroup": {"notes": [)" +
           note_list + R"(], "parameters": {"pitchDelta": {"points": [)" + points + "]}}}}]}";
}

inline std::string vsqx(int notes) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vsq4 xmlns=\"http://www.example.com/vsq4\">"
        "<masterTrack><resolution>480</resolution><tempo><t>0</t><v>12000</v></tempo></masterTrack>"
        "<mixer><vsUnit><tNo>0</tNo><vol>0</vol></vsUnit></mixer><vsTrack><tNo>0</tNo><name>Lead</name><vsPart><t>0</t>"
        "<cc><t>0</t><v id=\"S\">2</v></cc>";
    for (int i = 0; i < notes; ++i)
        s += fmt::format("<cc><t>{}</t><v id=\"P\">{}</v></cc><cc><t>{}</t><v id=\"P\">0</v></cc>", i * TICKS, -2000,
                         i * TICKS + 60);
    for (int i = 0; i < notes; ++i) {
        // Follows the parity of lyric(): English words get an empty phoneme field, kana the fixed
        // phoneme "a".
        const bool english = i % 2 == 0;
        s += fmt::format(
            "<note><t>{}</t><dur>{}</dur><n>{}</n><y><![CDATA[{}]]></y><p>{}</p><nStyle><v "
            "id=\"vibLen\">{}</v></nStyle></note>",
            i * TICKS, TICKS, tone(i), lyric(i), english ? "" : "a", i % 4 == 0 ? 50 : 0);
    }
    return s + "</vsPart></vsTrack></vsq4>";
}

}  // namespace generated_songs
