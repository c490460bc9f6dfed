// The font atlas: every family and size baked by FreeType, with the Japanese
// glyphs in the user-text fonts, at zoom 1.0 and 2.0 (a start, or a change of
// the interface size, pays this once).
#include <benchmark/benchmark.h>

#include "ui/fonts.h"

namespace {

void BM_FontAtlas(benchmark::State& state) {
    const float zoom = static_cast<float>(state.range(0)) / 100.0f;
    static const ui::FontDefinitions defs = ui::app_font_definitions();
    int glyphs = 0, width = 0, height = 0;
    for (auto _ : state) {
        ui::FontTable table;
        table.build(defs, zoom);
        glyphs = table.glyph_count();
        width = table.atlas()->TexWidth;
        height = table.atlas()->TexHeight;
        benchmark::DoNotOptimize(table.atlas()->TexPixelsAlpha8);
    }
    state.counters["glyphs"] = glyphs;
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["japanese"] = defs.fonts.count("jp") ? 1 : 0;
}
BENCHMARK(BM_FontAtlas)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

// Finding and reading the Japanese font through fontconfig.
void BM_FindJapaneseFont(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ui::find_japanese_font());
}
BENCHMARK(BM_FindJapaneseFont)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
