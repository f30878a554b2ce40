// The glitch filter between the port's data pins and the samplers: with a
// hold time above 0, a line's new level is passed on only once the line has
// held it that long; a line back at its old level before then had a glitch,
// which is counted per line and never reaches the decoder (no step, no E).
// With the hold time 0 the pins pass unchanged.
//
// Each line is held on its own, so two axes stepping close together do not
// hold each other up. A level is timed from the first read that saw it: a
// polling read confirms it on the first read after the hold; in interrupt
// mode, where reads come only with edges, the sampler asks the interrupt
// thread's timer for a read at filter_due().
//
// The cost: a line's level lasts two steps of its axis, so an axis that
// steps faster than once per half hold time has levels the filter never
// passes. One instance, written by whichever sampler is active (as the
// positions are); the main flow reads it with the handler held off.
#pragma once
#include <cstdint>

struct GlitchFilter {
  uint64_t hold_ns;      // 0: off
  uint8_t passed;        // the pins as passed on
  uint8_t pending;       // lines whose level differs from `passed`, not held yet
  uint64_t since[8];     // when each pending line was first seen at its new level
  uint64_t glitches[8];  // changes undone within the hold, per data line
};

extern GlitchFilter glitch_filter;

// Out of line: a read that found the pins differing from what was passed,
// or a change still held.
uint8_t filter_changed(uint8_t raw, uint64_t now);

// The pins `raw` read at `now` (ns), as the samplers go on with them.
inline uint8_t filter_lines(uint8_t raw, uint64_t now) {
  const GlitchFilter& f = glitch_filter;
  if (f.hold_ns == 0 || (raw == f.passed && f.pending == 0)) return raw;
  return filter_changed(raw, now);
}

// When the earliest pending line will have held (ns); 0 when none waits.
uint64_t filter_due();

// The hold time from vantor.cfg's filter_us, and the pins as they stand
// (start-up, another port): nothing pending, the glitch counts kept.
void filter_restart(uint64_t hold_ns, uint8_t raw);

// Glitches on data line 0-7 since start, and on all of them.
uint64_t line_glitches(int line);
uint64_t glitches_total();
