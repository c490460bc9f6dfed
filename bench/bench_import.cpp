// Song import: each reader on the generated song of 10,000 notes
// (import/generated_songs.h); and the YAML parse alone, by libyaml and by the
// quick parser of the block layout.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <string>

#include "base/yaml.h"
#include "import/generated_songs.h"
#include "import/svp.h"
#include "import/ust.h"
#include "import/ustx.h"
#include "import/vsqx.h"

namespace {

constexpr int NOTES = 10000;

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
    static const std::string bytes = generated_songs::ust(NOTES);
    run_import(state, bytes, [](const std::string& b) { return import_ust(b); });
}
void BM_ImportUstx(benchmark::State& state) {
    static const std::string bytes = generated_songs::ustx(NOTES);
    run_import(state, bytes, [](const std::string& b) { return import_ustx(b); });
}
void BM_ImportSvp(benchmark::State& state) {
    static const std::string bytes = generated_songs::svp(NOTES);
    run_import(state, bytes, [](const std::string& b) { return import_svp(b, false); });
}
void BM_ImportVsqx(benchmark::State& state) {
    static const std::string bytes = generated_songs::vsqx(NOTES);
    run_import(state, bytes, [](const std::string& b) { return import_vsqx(b); });
}

// A 170-byte song that asks for more curve samples than an import may make:
// one note as long as the longest song, sung in three syllables under a
// pitch curve. The import is refused; what it costs is how soon.
void BM_ImportSvpOverCurveBudget(benchmark::State& state) {
    const std::string bytes =
        R"({"tracks": [{"mainGroup": {"notes": [{"onset": 0, "duration": 2e300, "lyrics": "banana", "pitch": 60}],)"
        R"( "parameters": {"pitchDelta": {"points": [0, 1, 1e300, 1]}}}}]})";
    for (auto _ : state) {
        auto song = import_svp(bytes, false);
        if (song) {
            state.SkipWithError("the song was not refused");
            return;
        }
        benchmark::DoNotOptimize(song);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// libyaml's event parse alone, without building any tree.
void BM_LibyamlParse(benchmark::State& state) {
    static const std::string bytes = generated_songs::ustx(NOTES);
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

// The YAML layer: the song's text into the value tree the reader keeps (the
// song is in the block layout, which the quick parser reads).
void BM_YamlTree(benchmark::State& state) {
    static const std::string bytes = generated_songs::ustx(NOTES);
    for (auto _ : state) {
        auto tree = yaml::parse(bytes);
        benchmark::DoNotOptimize(tree);
    }
}

// The same tree through libyaml, as a text outside that layout is read.
void BM_YamlTreeLibyaml(benchmark::State& state) {
    static const std::string bytes = generated_songs::ustx(NOTES);
    for (auto _ : state) {
        auto tree = yaml::parse_with_libyaml(bytes);
        benchmark::DoNotOptimize(tree);
    }
}

}  // namespace

BENCHMARK(BM_ImportUstx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportUst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVsqx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSvpOverCurveBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlTreeLibyaml)->Unit(benchmark::kMillisecond);
