#include "readout/acquire/line_capture.h"

#include <cstdio>
#include <ctime>

#include "platform/os/version.h"
#include "platform/pc/clock.h"
#include "platform/pc/io.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

CaptureHook capture_hook;

namespace {

// Both factors as the loss watch has them: an axis moves while it changed
// within two of its periods.
constexpr uint64_t kPeriodsMoving = 2;

// The status register's bit of each status line, in the order of their
// pins (10, 11, 12, 13, 15).
constexpr int kStatusBits[5] = {6, 7, 5, 4, 3};
const char* const kStatusNames[5] = {"nAck", "Busy", "PaperEnd", "Select", "nError"};
const char* const kDataNames[8] = {"X_A", "X_B", "Y_A", "Y_B", "Z_A", "Z_B", "D6", "D7"};

bool moving_at(const AxisWatch& ax, uint64_t at) {
  return ax.changed_read != 0 && ax.period != 0 && at - ax.changed_at < kPeriodsMoving * ax.period;
}

}  // namespace

uint64_t sampling_gap(const LossWatch& w) {
  const bool polling = &w == &poll_watch;
  if (w.reads < 2 || w.gap <= kAwayNs) return 0;
  if (!polling && w.merged_now <= uint64_t(w.changed_now)) return 0;
  const uint64_t before = w.last_read_at - w.gap;  // the read the gap began at
  for (const AxisWatch& ax : w.axis)
    if (moving_at(ax, before) && w.gap >= ax.period) return w.gap;
  return 0;
}

void capture_sample(uint8_t raw, uint64_t now, const LossWatch& w) {
  const uint8_t sampler = &w == &poll_watch ? 0 : 1;
  if (sampler != capture_hook.mode) [[unlikely]] {
    capture_hook.mode = sampler;
    pc::capture_push({now, 0, pc::CaptureEvent::mode, sampler});
  }
  if (const uint64_t gap = sampling_gap(w); gap != 0) [[unlikely]] {
    // At the read the gap began with, rounded up: a replay that stalls for
    // it sees the lines as this read saw them.
    pc::capture_push({now - gap, uint32_t((gap + 999) / 1000), pc::CaptureEvent::gap, 0});
    if (&w != &poll_watch) pc::capture_push({now, uint32_t(w.merged_now), pc::CaptureEvent::merged, 0});
  }
  if (raw == capture_hook.last_raw) return;
  capture_hook.last_raw = raw;
  pc::capture_push({now, 0, pc::CaptureEvent::data, raw});
}

void capture_status(uint8_t pins, uint64_t now) {
  if (pc::capture_on()) pc::capture_push({now, 0, pc::CaptureEvent::status, pins});
}

const char* data_line_name(int line) { return line >= 0 && line < 8 ? kDataNames[line] : "?"; }
const char* status_line_name(int line) { return line >= 0 && line < 5 ? kStatusNames[line] : "?"; }

namespace {
bool g_status_wires = false;  // the prepared capture's
bool g_prepared = false;      // opened, not yet taking the lines
}  // namespace

bool capture_prepare(const std::string& path, uint64_t seconds, uint64_t limit_bytes, std::string& why,
                     bool status) {
  pc::CaptureSetup setup;
  setup.path = path;
  for (int i = 0; i < 8; ++i) setup.wires.push_back(data_line_name(i));
  if (status)
    for (int i = 0; i < 5; ++i) {
      setup.wires.push_back(status_line_name(i));
      setup.status_bits.push_back(kStatusBits[i]);
    }
  setup.version = std::string("vantor ") + pc::program_version();
  setup.limit_bytes = limit_bytes;
  setup.seconds = seconds;
  setup.clock = pc::clock_ns;
  g_status_wires = status;
  g_prepared = pc::capture_open(setup, why);
  return g_prepared;
}

void capture_go_now() {
  if (!g_prepared) return;
  g_prepared = false;
  // Time 0 and the lines then, with no sampler between the two.
  HandlerHeldOff off;
  const uint8_t raw = pc::in_byte(static_cast<uint16_t>(lpt_base));
  const uint8_t pins = g_status_wires ? pc::in_byte(static_cast<uint16_t>(lpt_base + 1)) ^ 0x80 : 0;
  capture_hook.last_raw = raw;
  capture_hook.mode = 0xFF;
  pc::capture_go(pc::clock_ns(), raw, pins, irq_on == 1 ? "interrupt" : "polling");
}

bool capture_begin(const std::string& path, uint64_t seconds, uint64_t limit_bytes, std::string& why,
                   bool status) {
  if (!capture_prepare(path, seconds, limit_bytes, why, status)) return false;
  capture_go_now();
  return true;
}

// A sampler between its test and its push as events stop loses that one
// event, nothing more: the buffer stays.
std::string capture_end() { return pc::capture_stop(); }

std::string toggle_capture(uint64_t limit_bytes) {
  if (pc::capture_report().running) return capture_end();
  char name[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(name, sizeof name, "vantor-%Y%m%d-%H%M%S.vcd", &tm);
  std::string why;
  if (!capture_begin(name, 0, limit_bytes, why)) return "No capture: " + why;
  return std::string("Capturing into ") + name;
}

std::string capture_state_text() {
  const pc::CaptureReport r = pc::capture_report();
  if (!r.ran) return "";
  char text[64];
  if (r.running) {
    const uint64_t now = pc::clock_ns();
    const uint64_t s = now > r.start_ns ? (now - r.start_ns) / 1'000'000'000 : 0;
    std::snprintf(text, sizeof text, "REC %llu s  %llu dropped", static_cast<unsigned long long>(s),
                  static_cast<unsigned long long>(r.dropped));
  } else {
    std::snprintf(text, sizeof text, "Captured, %llu dropped", static_cast<unsigned long long>(r.dropped));
  }
  return text;
}
