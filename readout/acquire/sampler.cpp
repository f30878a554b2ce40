#include "readout/acquire/sampler.h"

#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/fixed_ports.h"
#include "platform/pc/io.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/decoder.h"
#include "readout/acquire/glitch_filter.h"
#include "readout/acquire/line_capture.h"
#include "readout/acquire/line_counts.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/rotary.h"
#include "readout/acquire/spare_inputs.h"
#include "readout/state/e_records.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/wiring.h"

SamplerState poll_state, irq_state;

namespace {

constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kControlIrqStrobeLow = 0x10;   // interrupt enable, bit 0 clear
constexpr uint8_t kControlIrqStrobeHigh = 0x11;  // interrupt enable, bit 0 set

// Phase of an axis from its two input bits; direction 1 swaps them.
inline int16_t form_phase(unsigned bits, int16_t direction) {
  const unsigned first = bits & 1, second = (bits >> 1) & 1;
  return static_cast<int16_t>(direction == 1 ? (first << 1 | second) : (first | second << 1));
}

// The decoder rejected axis 0-2's new phase: a record for the error log.
[[gnu::noinline]] void note_rejection(int axis, const AxisCounter& counter, long double position,
                                      bool polling) {
  const bool jump = ((counter.phase ^ counter.lastphase) & 3) == 3;
  note_e(axis, jump ? ERise::jump : ERise::broken, position, counter.errors, pc::clock_ns(), polling);
}

inline void sample_axis(int16_t phase, int16_t& seen_phase, AxisCounter& counter,
                        long double& encoder, long double unit, LossWatch& watch, int axis,
                        bool polling) {
  if (phase == seen_phase) return;
  counter.changed = 1;
  count_axis_change(axis, seen_phase, phase);
  watch_change(watch, axis, seen_phase, phase, polling);
  const int32_t errors = counter.errors;
  encoder = decode_step(counter, phase, unit, encoder);
  if (counter.errors != errors) [[unlikely]] note_rejection(axis, counter, encoder, polling);
}

inline void rotary_steps(SamplerState& state) {
  if (rotary_X == 1) rotary_step(1, state);
  if (rotary_Y == 1) rotary_step(2, state);
  if (rotary_Z == 1) rotary_step(3, state);
}

inline uint16_t data_port() { return static_cast<uint16_t>(lpt_base); }
inline uint16_t status_port() { return static_cast<uint16_t>(lpt_base + 1); }
// The polling step reads the status lines at every 8th read: a port access
// takes as long as a data read, and the status lines only inform.
constexpr unsigned kStatusEvery = 8;

// Axes whose two lines differ in `diff` (either bit order alike).
inline int axes_changed(unsigned diff) {
  return ((diff & 0x03) != 0) + ((diff & 0x0C) != 0) + ((diff & 0x30) != 0);
}

// The status register costs a second bus access: it is read at every
// sample while a status line is assigned (a reference mark or the probe),
// else only while the line monitor looks at it (`watched`). One read serves
// both. Answers -1 when it was not read.
inline int read_status(bool watched) {
  if (status_lines_on != 0 || watched) return pc::in_byte(status_port());
  return -1;
}

// The spare lines of this read (the pins as read, before the filter and the
// line table), once its encoder phases are counted.
inline void spare_lines(uint8_t pins, int status) {
  if (spare_lines_on != 0) spare_sample(pins, status < 0 ? 0 : static_cast<uint8_t>(status));
}

// The interrupt line the handler is installed on (vector 8 + IRQ).
inline int irq_line() { return irq_vector - 8; }

void confirm_held_lines();

// Interrupts come only with edges: a line still held gets a read of its
// own from the interrupt thread's timer once the hold is over.
inline uint8_t filter_in_handler(uint8_t raw, uint64_t now) {
  const uint8_t byte = filter_lines(raw, now);
  if (glitch_filter.pending != 0) [[unlikely]] pc::set_handler_timer(filter_due(), confirm_held_lines);
  return byte;
}

// The timer's read: the handler's sampling step without the interrupt's
// own work (no rotary step, strobe or end-of-interrupt, and no place in
// the handler's timing: the change is timed at the run that saw it).
void confirm_held_lines() {
  SamplerState& s = irq_state;
  const uint8_t raw = filter_in_handler(pc::in_byte(data_port()), pc::clock_ns());
  const uint8_t byte = line_map[raw];
  if (byte != s.last_byte) {
    count_lines(raw, pc::clock_ns());
    sample_byte(s, irq_watch, byte);
  }
}

}  // namespace

void sample_byte(SamplerState& state, LossWatch& watch, uint8_t byte) {
  const bool polling = &watch == &poll_watch;
  const int16_t phase_X = form_phase(byte, counter_X.direction);
  const int16_t phase_Y = form_phase(byte >> 2, counter_Y.direction);
  const int16_t phase_Z = form_phase(byte >> 4, counter_Z.direction);
  watch.changed_now = (phase_X != state.seen_phase_X) + (phase_Y != state.seen_phase_Y) +
                      (phase_Z != state.seen_phase_Z);
  sample_axis(phase_X, state.seen_phase_X, counter_X, encoder_X, unit_X, watch, 0, polling);
  sample_axis(phase_Y, state.seen_phase_Y, counter_Y, encoder_Y, unit_Y, watch, 1, polling);
  sample_axis(phase_Z, state.seen_phase_Z, counter_Z, encoder_Z, unit_Z, watch, 2, polling);
  state.seen_phase_X = phase_X;
  state.seen_phase_Y = phase_Y;
  state.seen_phase_Z = phase_Z;
  state.last_byte = byte;
}

namespace {

// The polling step's loop. kLines: the pins go through the line table and
// are counted (kStatus: the status register is read and counted too, at
// every kStatusEvery-th read, so that the data lines keep most of the
// port's time); without it the loop makes only the reads the step itself
// needs.
// kDeadline: returns at `deadline` (clock_ns) instead of on a quiet port.
// Answers false when it returned because a key was waiting.
template <bool kLines, bool kStatus, bool kDeadline>
bool poll_loop(int16_t quiet_reads, uint64_t deadline) {
  if (pc::key_waiting()) return false;
  // The product is kept in 16 bits as the operator's setting always was:
  // 3277 to 6553 wrap negative and return at the first quiet read.
  const int16_t quiet_limit = static_cast<int16_t>(10 * quiet_reads);
  SamplerState& s = poll_state;
  unsigned reads = 0;
  for (;;) {
    if (s.port_changed == 1) rotary_steps(s);
    const uint8_t raw = pc::in_byte(data_port());
    const uint64_t now = pc::clock_ns();
    watch_read(poll_watch, now);
    const int status = read_status(kStatus && ++reads % kStatusEvery == 0);
    if (kStatus && status >= 0) count_status(static_cast<uint8_t>(status), now);
    capture_read(raw, now, poll_watch);
    // The filter works on the pins, the decoder on the lines in their order.
    const uint8_t held = filter_lines(raw, now);
    const uint8_t byte = kLines ? line_map[held] : held;
    if (byte == s.last_byte) {
      spare_lines(raw, status);
      s.port_changed = 0;
      s.quiet_count = static_cast<int16_t>(s.quiet_count + 1);
      if (s.quiet_count > quiet_limit) {
        s.quiet_count = 0;
        if (!kDeadline) return true;
      }
    } else {
      s.quiet_count = 0;
      s.port_changed = 1;
      if constexpr (kLines) count_lines(raw, now);
      sample_byte(s, poll_watch, byte);
      spare_lines(raw, status);
    }
    if (kDeadline && now >= deadline) return true;
    if (pc::key_waiting()) return false;
  }
}

}  // namespace

// Whether the status lines are read is looked at once per call: only the
// main flow changes it, and it is the flow that runs this loop.
void poll_port(int16_t quiet_reads) {
  if (watch_status_lines == 1) poll_loop<true, true, false>(quiet_reads, 0);
  else poll_loop<true, false, false>(quiet_reads, 0);
}

bool poll_until(int16_t quiet_reads, uint64_t deadline_ns) {
  if (watch_status_lines == 1) return poll_loop<true, true, true>(quiet_reads, deadline_ns);
  return poll_loop<true, false, true>(quiet_reads, deadline_ns);
}

void poll_port_uncounted(int16_t quiet_reads) { poll_loop<false, false, false>(quiet_reads, 0); }

void port_interrupt() {
  SamplerState& s = irq_state;
  rotary_steps(s);
  const uint8_t raw = pc::in_byte(data_port());
  const uint64_t now = pc::clock_ns();
  const uint8_t byte = line_map[filter_in_handler(raw, now)];
  watch_interrupt(irq_watch, now, pc::irq_edges_merged(irq_line()), axes_changed(byte ^ s.last_byte));
  capture_read(raw, now, irq_watch);
  if (byte != s.last_byte) {
    count_lines(raw, now);
    sample_byte(s, irq_watch, byte);
  } else {
    s.last_byte = byte;
  }
  // The status lines, read once for the spare lines and the monitor, before
  // the control register's read.
  const int status = read_status(watch_status_lines == 1);
  spare_lines(raw, status);
  if (watch_status_lines == 1 && status >= 0) count_status(static_cast<uint8_t>(status), now);
  const uint16_t control_port = lpt_control_port();
  const uint8_t control = pc::in_byte(control_port);
  pc::out_byte(control_port, (control & 1) ? kControlIrqStrobeLow : kControlIrqStrobeHigh);
  pc::out_byte(pc::kPicCommand, kEndOfInterrupt);
}

namespace {

// A history that arrives at `phase` forward: the two phases before it
// along the cycle 0, 2, 3, 1. A clean chain, so that the next step either
// way, and the one after it, are judged as steps.
void history_ending_at(AxisCounter& counter, int16_t phase) {
  constexpr int16_t kBefore[4] = {1, 3, 0, 2};
  counter.phase = phase;
  counter.lastphase = kBefore[phase & 3];
  counter.lastlastphase = kBefore[counter.lastphase];
}

// Both samplers take the pins `raw` as their last read, every axis's
// history ends at the phase they give it, and timing starts again. The
// caller holds the handler off.
void seat_on(uint8_t raw) {
  const uint8_t byte = line_map[raw];
  line_counts.last_raw = raw;
  for (SamplerState* state : {&poll_state, &irq_state}) {
    state->seen_phase_X = form_phase(byte, counter_X.direction);
    state->seen_phase_Y = form_phase(byte >> 2, counter_Y.direction);
    state->seen_phase_Z = form_phase(byte >> 4, counter_Z.direction);
    state->last_byte = byte;
  }
  history_ending_at(counter_X, poll_state.seen_phase_X);
  history_ending_at(counter_Y, poll_state.seen_phase_Y);
  history_ending_at(counter_Z, poll_state.seen_phase_Z);
  watch_restart(poll_watch);
  watch_restart(irq_watch);
}

void copy_rotary_history(const SamplerState& from, SamplerState& to) {
  to.lastpos_X = from.lastpos_X, to.lastlastpos_X = from.lastlastpos_X;
  to.lastpos_Y = from.lastpos_Y, to.lastlastpos_Y = from.lastlastpos_Y;
  to.lastpos_Z = from.lastpos_Z, to.lastlastpos_Z = from.lastlastpos_Z;
}

}  // namespace

void seat_samplers() {
  HandlerHeldOff off;
  const uint8_t raw = pc::in_byte(data_port());
  pc::set_handler_timer(0, nullptr);
  filter_restart(uint64_t(filter_us) * 1000, raw);
  seat_on(raw);
  spare_inputs_reset();
}

void reseat_samplers() { seat_samplers(); }

void hand_over_sampling(bool to_handler) {
  HandlerHeldOff off;
  SamplerState& from = to_handler ? poll_state : irq_state;
  SamplerState& to = to_handler ? irq_state : poll_state;
  // A line still held goes on being held; the handler's timer reads it
  // only while the handler samples.
  const uint8_t raw = filter_lines(pc::in_byte(data_port()), pc::clock_ns());
  const uint8_t byte = line_map[raw];
  pc::set_handler_timer(to_handler && glitch_filter.pending != 0 ? filter_due() : 0, confirm_held_lines);
  // What moved since the outgoing sampler's last read is counted (or, for
  // more than a step, raised in E) before the incoming one takes over. The
  // decoder alone judges this read: it has no place in either sampler's
  // timing, which starts again here.
  LossWatch unwatched{};
  if (byte != from.last_byte) {
    count_lines(raw, pc::clock_ns());
    sample_byte(from, unwatched, byte);
  }
  copy_rotary_history(from, to);
  seat_on(raw);
}
