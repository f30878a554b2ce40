// What the readout's model adds to a pass that draws one axis: the value
// handed to the model and the model handed to the views, beside the write
// of the value's field into the cells that every such pass makes anyway.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/screen/screen.h"
#include "readout/display/readout_frame.h"
#include "readout/display/readout_model.h"
#include "readout/state/state.h"

namespace {

// A new value text each time, as a moving axis gives.
const char* next_value() {
  static char text[16];
  static unsigned n = 0;
  std::snprintf(text, sizeof text, "%u.%04u", n / 10000 % 1000, n % 10000);
  ++n;
  return text;
}

void frame() {
  pc::screen_reset();
  set_defaults();
  irq_on = 1;
  draw_readout_frame();
  model_publish();
}

void BM_FieldWrite(benchmark::State& state) {
  frame();
  for (auto _ : state) {
    char field[kValueWidth + 8];
    std::snprintf(field, sizeof field, "%-14s", next_value());
    pc::set_position(kAxisRow[0], kValueCol);
    pc::out_text(field);
  }
}
BENCHMARK(BM_FieldWrite);

void BM_FieldWriteAndModel(benchmark::State& state) {
  frame();
  for (auto _ : state) {
    const char* value = next_value();
    char field[kValueWidth + 8];
    std::snprintf(field, sizeof field, "%-14s", value);
    pc::set_position(kAxisRow[0], kValueCol);
    pc::out_text(field);
    model_value(1, value, -1);
    model_publish();
  }
}
BENCHMARK(BM_FieldWriteAndModel);

}  // namespace

BENCHMARK_MAIN();
