// Terminal output of the renderer: bytes for an idle frame and for one
// changed 12-character field, through curses into a file as an xterm would
// receive them; and the time to work out and draw such a frame.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/screen/term/paint.h"

namespace {

using namespace pc::term;
using pc::Cell;
using pc::ScreenSnapshot;
using pc::VideoMode;

ScreenSnapshot readout_screen(VideoMode mode) {
  ScreenSnapshot s;
  std::memset(&s, 0, sizeof s);
  s.mode = mode;
  s.columns = mode == VideoMode::text40 ? 40 : 80;
  for (auto& row : s.cells)
    for (Cell& c : row) c = {' ', 0x17};
  for (int c = 0; c < s.columns; ++c) s.cells[0][c] = {0xCD, 0x1F};
  return s;
}

void set_field(ScreenSnapshot& s, const char* text) {
  for (int i = 0; i < 12; ++i) s.cells[9][15 + i] = {static_cast<uint8_t>(text[i]), 0x1E};
}

void frames(benchmark::State& state, VideoMode mode, bool change) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  Painter* p = painter_open_counting("xterm-256color");
  if (p == nullptr) {
    state.SkipWithError("no terminfo entry for xterm-256color");
    return;
  }
  ScreenSnapshot s = readout_screen(mode);
  set_field(s, "    0.000000");
  painter_draw(p, s);
  // Every one of the 12 characters differs between the two values.
  const char* values[2] = {"  1234.56789", "-9876.012340"};
  uint64_t start = painter_bytes(p);
  int n = 0;
  for (auto _ : state) {
    if (change) set_field(s, values[n & 1]);
    painter_draw(p, s);
    ++n;
  }
  state.counters["bytes_per_frame"] =
      static_cast<double>(painter_bytes(p) - start) / static_cast<double>(n ? n : 1);
  painter_close(p);
}

void BM_IdleFrame80(benchmark::State& s) { frames(s, VideoMode::text80, false); }
void BM_FieldChange80(benchmark::State& s) { frames(s, VideoMode::text80, true); }
void BM_IdleFrame40(benchmark::State& s) { frames(s, VideoMode::text40, false); }
void BM_FieldChange40(benchmark::State& s) { frames(s, VideoMode::text40, true); }

BENCHMARK(BM_IdleFrame80);
BENCHMARK(BM_FieldChange80);
BENCHMARK(BM_IdleFrame40);
BENCHMARK(BM_FieldChange40);

}  // namespace

BENCHMARK_MAIN();
