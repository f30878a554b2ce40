// The simulated connector: three quadrature encoders on data bits 0-1, 2-3
// and 4-5 (phase = first bit + 2 x second bit, forward cycle 0, 2, 3, 1),
// moving in real time; a raw byte; glitches; nAck off, from a clock, or
// pulsed by every change of the encoder lines.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lpt/sim_replay.h"
#include "platform/pc/clock.h"
#include "platform/pc/lpt.h"

namespace pc {

enum class AckMode { off, lines, clock };

// The connector's spare input lines a reference mark or a probe may drive.
enum class SimLine { none, d6, d7, busy, paper_end, select, n_error };
// "D6", "busy", "nError", ... (any case); false for another name.
bool sim_line_by_name(const std::string& name, SimLine& line);
const char* sim_line_name(SimLine line);

class SimBackend : public LptBackend {
 public:
  SimBackend();
  ~SimBackend() override;
  const char* kind() const override { return "sim"; }
  uint8_t read_data_lines() override;
  bool data_lines_are_inputs() const override { return true; }
  void write_data(uint8_t latch) override;
  uint8_t read_status() override;
  void write_control(uint8_t value) override;
  std::string status() const override;
  void bus_cycle() override;
  void attached() override;

  // Every register access takes this long (a PC's port: about 1 us a byte
  // access on the ISA or LPC bus), and the lines are sampled at its end. The
  // default comes from VANTOR_SIM_BUS_NS, else kDefaultBusNs; 0 answers at
  // memory speed. The wait runs on this backend's clock: a virtual clock
  // must move on its own while a timed access waits.
  static constexpr uint64_t kDefaultBusNs = 1000;
  static uint64_t default_bus_ns();
  void set_bus_ns(uint64_t ns);
  uint64_t bus_ns() const;

  // Moves an axis (0 = X, 1 = Y, 2 = Z) by signed quadrature steps at `rate`
  // steps per second; waits for an earlier move of that axis to finish
  // first. Moves on different axes run at the same time. Returns at once
  // (the move is queued) unless 32 moves of that axis are already waiting.
  void move(int axis, int64_t steps, double rate);
  // Ends the axis's moves where it stands now (axis -1: every axis's): the
  // move under way stops after the steps it has made, the ones waiting are
  // dropped. Whoever waits for them is released.
  void stop(int axis);
  // How often stop() ended moves of the axis: a waiter that sees it change
  // knows its move was cut short.
  uint64_t stops(int axis) const;
  void wait_idle(int axis);  // until the axis's moves are done
  void wait_all_idle();
  int64_t position(int axis) const;  // steps moved from the start
  // Data lines 0-7 as one raw byte, now. Each encoder goes on from the phase
  // the byte gives it (a move under way continues from there; position()
  // still counts only the steps moved); bits 6-7 stay until the next byte.
  // In lines mode a change of lines 0-5 is one nAck edge.
  void set_byte(uint8_t value);
  // A scale's reference marks on `line`: one every `every` counts of the
  // axis from `at`, driven high while the axis is at phase 3 of the mark's
  // first cycle (a gated mark: one count wide, seen at the same count from
  // either side) and low otherwise. `every` below 4 or line none removes it.
  void set_reference(int axis, int64_t every, int64_t at, SimLine line);
  // An edge finder on `line`: the pin (high at rest) is pulled low while
  // the axis stands beyond `at` (at or above it for `at` >= 0, at or below
  // it for a negative `at`). Line none removes it.
  void set_probe(int axis, int64_t at, SimLine line);
  // The default wiring of `encsim ref` and `encsim probe`.
  static SimLine default_reference_line(int axis);
  static constexpr SimLine kDefaultProbeLine = SimLine::n_error;
  void glitch(int axis);  // ~1 us pulse on the axis's first line: two edges
  // `count` pulses of `width_ns` on the axis's first line, `rate` a second
  // (a pulse's start to the next one's), the first now; replaces pulses
  // still under way. Answers the clock time the last one ends. Pulses that
  // would run together (a width not below the period) are not made.
  uint64_t glitch(int axis, uint64_t width_ns, uint64_t count, double rate);

  // Plays a recorded run of the data lines from now on: `initial` at once,
  // then each event at its time (ns from the recording's start, divided by
  // `speed`). While it plays the lines are the recording's alone (moves
  // stand unseen), a data read that falls in a recorded stall waits for
  // its end, and the edges the recording saw merged are raised with it.
  // Answers the clock time it ends; a replay under way is replaced.
  uint64_t replay(uint8_t initial, const std::vector<ReplayEvent>& events, uint64_t length, double speed);
  // After a replay: the lines stay as it left them, and each encoder goes
  // on from the phase they give it.
  void replay_finish();
  bool replaying() const;
  // nAck: off; pulsed by every change of the encoder lines (the default);
  // or a square wave of `hz` (high for the first half of each period, an
  // edge at each rising flank). A clock outside kMinAckHz to kMaxAckHz is
  // off: beyond them the times computed from its period leave the range of
  // the clock's integers.
  void set_ack(AckMode mode, double hz = 0);
  static constexpr double kMinAckHz = 0.001;  // an edge every 1000 s
  static constexpr double kMaxAckHz = 1000000;

  // Queues a move like move() and returns the clock time (ns) at which it
  // will have ended. A rate that is not above 0 moves nothing.
  uint64_t queue_move(int axis, int64_t steps, double rate);
  // Tests and benchmarks substitute a virtual clock (nullptr: the monotonic
  // clock). On the real clock the interrupt thread raises the nAck edges as
  // they fall due while the port's interrupt can be delivered; with a
  // virtual clock drive_ack() raises the edges due so far.
  void set_clock(ClockFn clock);
  uint64_t now_ns() const;
  void drive_ack();
  uint64_t ack_edges() const;  // nAck rising edges due so far
  bool moving() const;         // any move or glitch still under way
  // Takes the port off the interrupt thread for good and releases anyone
  // waiting in wait_idle(); called before the device this backend is
  // attached to goes.
  void shutdown() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
