// The two port samplers: the polling step the readout loop calls, and the
// port's interrupt handler. Both split the data byte into one phase per axis
// and hand every changed phase to the decoder. Both read the pins through
// the glitch filter (glitch_filter.h) and leave them for a capture while
// one runs (line_capture.h).
#pragma once
#include <cstdint>

// Private state of one sampler; all zero at start and never cleared.
struct SamplerState {
  int16_t last_byte;  // data byte of the previous read
  int16_t seen_phase_X, seen_phase_Y, seen_phase_Z;  // phases at the previous changed read
  int16_t lastpos_X, lastpos_Y, lastpos_Z;           // rotary history
  int16_t lastlastpos_X, lastlastpos_Y, lastlastpos_Z;
  int16_t port_changed;  // polling: the previous pass read a changed byte
  int16_t quiet_count;   // polling: consecutive passes with an unchanged byte
};

extern SamplerState poll_state, irq_state;

// Samples the port until a key is waiting or more than 10 x quiet_reads
// consecutive reads found the byte unchanged (a 16-bit product); the readout
// passes the global time_display. Every byte is read through `line_map`
// (wiring.h) and its changed lines counted (line_counts.h).
void poll_port(int16_t quiet_reads);

// The polling step for a screen that redraws on time (the line monitor):
// samples until a key is waiting (answers false) or the board's clock
// reaches `deadline_ns` (answers true); a quiet port does not end it.
bool poll_until(int16_t quiet_reads, uint64_t deadline_ns);
// The polling step without the line table and the line counts: the reads
// alone, to measure what counting costs. Right only with the usual lines.
void poll_port_uncounted(int16_t quiet_reads);

// The port's interrupt handler (installed on the IRQ's vector).
void port_interrupt();

struct LossWatch;
// The step both samplers run on a byte (as the line table made it) that
// differs from the last one; `watch` (poll_watch or irq_watch) times the
// changes.
void sample_byte(SamplerState& state, LossWatch& watch, uint8_t byte);

// Start-up, once the settings decided the directions: both samplers take
// the port's lines as their last read, and each axis's decoder history ends
// at its resting phase in a clean chain, so that the first step either way
// counts (a history of zeros would reject the first two). Timing starts
// again.
void seat_samplers();
// The port at `lpt_base` has just replaced another: the same, since the
// old port's lines say nothing about the new one's.
void reseat_samplers();
// Sampling passes from the polling step to the handler (`to_handler`) or
// back. The outgoing sampler first takes the lines as they stand now (a
// step made since its last read counts), then both samplers are seated on
// them as above, and the incoming one takes the outgoing one's rotary
// history. Runs with the handler held off.
void hand_over_sampling(bool to_handler);
