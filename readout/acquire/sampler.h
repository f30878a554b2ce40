// The two port samplers: the polling step the readout loop calls, and the
// port's interrupt handler. Both split the data byte into one phase per axis
// and hand every changed phase to the decoder.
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
// passes the global time_display.
void poll_port(int16_t quiet_reads);

// The port's interrupt handler (installed on the IRQ's vector).
void port_interrupt();

struct LossWatch;
// The step both samplers run on a byte that differs from the last one;
// `watch` (poll_watch or irq_watch) times the changes.
void sample_byte(SamplerState& state, LossWatch& watch, uint8_t byte);

// The port at `lpt_base` has just replaced another: both samplers take its
// lines as their last read, so that its resting phases count no step. An
// axis whose decoder history ends elsewhere gets a history that ends at the
// new phase (a clean chain, so the next step either way is judged as a step
// and not as a jump from the old port's lines). Timing starts again.
void reseat_samplers();
