// Glyph expansion for the window: the whole 640x400 screen against the 12
// cells of one changed value field, the work of a frame while an axis moves
// when only the changed cells are drawn.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen/vga/font.h"
#include "platform/screen/vga/pixels.h"

namespace {

using namespace pc::vga;

void expand(benchmark::State& state, int columns, int cells) {
  std::string error;
  const Font* font = vga_font(&error);
  if (!font) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto s = std::make_unique<pc::ScreenSnapshot>();
  std::memset(s.get(), 0, sizeof *s);
  s->columns = columns;
  for (auto& row : s->cells)
    for (pc::Cell& c : row) c = {'8', 0x0F};
  std::vector<uint32_t> px(kScreenWidth * kScreenHeight);
  int width = cell_width(columns);
  for (auto _ : state) {
    if (cells == 0) {
      draw_screen(*font, *s, false, px.data(), kScreenWidth);
    } else {
      for (int c = 0; c < cells; ++c)
        draw_cell(*font, s->cells[9][15 + c], width, false, px.data() + 9 * 16 * kScreenWidth + (15 + c) * width,
                  kScreenWidth);
    }
    benchmark::DoNotOptimize(px.data());
  }
}

void BM_WholeScreen40(benchmark::State& s) { expand(s, 40, 0); }
void BM_WholeScreen80(benchmark::State& s) { expand(s, 80, 0); }
void BM_ValueField40(benchmark::State& s) { expand(s, 40, 12); }

}  // namespace

BENCHMARK(BM_WholeScreen40);
BENCHMARK(BM_WholeScreen80);
BENCHMARK(BM_ValueField40);
BENCHMARK_MAIN();
