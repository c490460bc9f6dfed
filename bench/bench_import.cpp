// Song import: each reader on a generated song of 10,000 notes of 240 ticks at
// 120 bpm, lyrics mixing English words and kana, a pitch bend or curve on
// every note and vibrato on every fourth; and the YAML parse alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <yaml.h>

#include <string>

#include "import/svp.h"
#include "import/ust.h"
#include "import/ustx.h"
#include "import/vsqx.h"

namespace {

constexpr int NOTES = 10000;
constexpr int TICKS = 240;
const char* const LYRICS[] = {"hello", "\u3042", "love", "\u304B", "sky", "\u3055", "dream", "\u306A"};

const char* lyric(int i) { return LYRICS[i % 8]; }
int tone(int i) { return 60 + (i * 5) % 12; }

std::string make_ust() {
    std::string s = "[#VERSION]\nUST Version1.2\n[#SETTING]\nTempo=120.00\nProjectName=bench\n";
    for (int i = 0; i < NOTES; ++i) {
        s += fmt::format(
            "[#{:04}]\nLength={}\nLyric={}\nNoteNum={}\nIntensity=100\nPBS=-20;-10\nPBW=40,60\nPBY=0,5\nPBM=,s\n", i,
            TICKS, lyric(i), tone(i));
        if (i % 4 == 0) s += "VBR=65,180,35,20,20,0,0\n";
    }
    return s + "[#TRACKEND]\n";
}

std::string make_ustx() {
    std::string s =
        "name: bench\nresolution: 480\nbpm: 120\ntempos:\n- position: 0\n  bpm: 120\n"
        "tracks:\n- track_name: Lead\n  volume: 0\nvoice_parts:\n- name: part\n  track_no: 0\n  position: 0\n  "
        "notes:\n";
    for (int i = 0; i < NOTES; ++i) {
        s += fmt::format(
            "  - position: {}\n    duration: {}\n    tone: {}\n    lyric: {}\n    pitch:\n      data:\n"
            "      - {{x: -25, y: -5, shape: io}}\n      - {{x: 25, y: 0, shape: l}}\n      snap_first: true\n",
            i * TICKS, TICKS, tone(i), lyric(i));
        s += fmt::format("    vibrato: {{length: {}, period: 175, depth: 25, in: 10, out: 10, shift: 0, drift: 0}}\n",
                         i % 4 == 0 ? 30 : 0);
    }
    return s;
}

std::string make_svp() {
    const int64_t q = 705600000, step = q / 2;  // 240 ticks
    std::string notes, points;
    for (int i = 0; i < NOTES; ++i) {
        if (i) notes += ",", points += ",";
        notes +=
            fmt::format(R"({{"onset": {}, "duration": {}, "lyrics": "{}", "phonemes": "", "pitch": {}, "detune": 0}})",
                        i * step, step, lyric(i), tone(i));
        // A bend into every note, deeper on every fourth.
        points += fmt::format("{}, {}, {}, 0", i * step, i % 4 == 0 ? -80 : -30, i * step + step / 4);
    }
    return R"({"time": {"tempo": [{"position": 0, "bpm": 120}]}, "library": [], "tracks": [{"name": "Lead",)"
           R"( "mixer": {"gainDecibel": 0}, "mainRef": {"blickOffset": 0, "database": {"language": "english"}},)"
           R"( "mainGroup": {"notes": [)" +
           notes + R"(], "parameters": {"pitchDelta": {"points": [)" + points + "]}}}}]}";
}

std::string make_vsqx() {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vsq4 xmlns=\"http://www.example.com/vsq4\">"
        "<masterTrack><resolution>480</resolution><tempo><t>0</t><v>12000</v></tempo></masterTrack>"
        "<mixer><vsUnit><tNo>0</tNo><vol>0</vol></vsUnit></mixer><vsTrack><tNo>0</tNo><name>Lead</name><vsPart><t>0</t>"
        "<cc><t>0</t><v id=\"S\">2</v></cc>";
    for (int i = 0; i < NOTES; ++i)
        s += fmt::format("<cc><t>{}</t><v id=\"P\">{}</v></cc><cc><t>{}</t><v id=\"P\">0</v></cc>", i * TICKS, -2000,
                         i * TICKS + 60);
    for (int i = 0; i < NOTES; ++i) {
        const bool english = i % 2 == 0;
        s += fmt::format(
            "<note><t>{}</t><dur>{}</dur><n>{}</n><y><![CDATA[{}]]></y><p>{}</p><nStyle><v "
            "id=\"vibLen\">{}</v></nStyle></note>",
            i * TICKS, TICKS, tone(i), lyric(i), english ? "" : "a", i % 4 == 0 ? 50 : 0);
    }
    return s + "</vsPart></vsTrack></vsq4>";
}

template <class F>
void run_import(benchmark::State& state, const std::string& bytes, F&& read) {
    size_t notes = 0, curves = 0;
    for (auto _ : state) {
        auto song = read(bytes);
        if (!song) {
            state.SkipWithError(song.error().c_str());
            return;
        }
        notes = curves = 0;
        for (const ImportedTrack& t : song->tracks)
            for (const EngineNote& n : t.notes) {
                ++notes;
                curves += n.pitch_curve || n.pitch_delta;
            }
        benchmark::DoNotOptimize(song);
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["with_curve"] = static_cast<double>(curves);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ImportUst(benchmark::State& state) {
    static const std::string bytes = make_ust();
    run_import(state, bytes, [](const std::string& b) { return import_ust(b); });
}
void BM_ImportUstx(benchmark::State& state) {
    static const std::string bytes = make_ustx();
    run_import(state, bytes, [](const std::string& b) { return import_ustx(b); });
}
void BM_ImportSvp(benchmark::State& state) {
    static const std::string bytes = make_svp();
    run_import(state, bytes, [](const std::string& b) { return import_svp(b, false); });
}
void BM_ImportVsqx(benchmark::State& state) {
    static const std::string bytes = make_vsqx();
    run_import(state, bytes, [](const std::string& b) { return import_vsqx(b); });
}

// libyaml's event parse alone, without building any tree.
void BM_LibyamlParse(benchmark::State& state) {
    static const std::string bytes = make_ustx();
    for (auto _ : state) {
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        size_t events = 0;
        for (;;) {
            yaml_event_t e;
            if (!yaml_parser_parse(&parser, &e)) break;
            const bool end = e.type == YAML_STREAM_END_EVENT;
            yaml_event_delete(&e);
            ++events;
            if (end) break;
        }
        yaml_parser_delete(&parser);
        benchmark::DoNotOptimize(events);
    }
}

// The YAML layer: events into the value tree the reader keeps.
void BM_YamlTree(benchmark::State& state) {
    static const std::string bytes = make_ustx();
    for (auto _ : state) {
        auto tree = yaml_parse(bytes);
        benchmark::DoNotOptimize(tree);
    }
}

}  // namespace

BENCHMARK(BM_ImportUstx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportUst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVsqx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlTree)->Unit(benchmark::kMillisecond);
