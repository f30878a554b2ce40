// The samplers' side of a capture of the port's lines: every read that finds
// the data pins changed leaves them, with the read's time, for the
// platform's capture writer (platform/os/capture.h), which makes a Value
// Change Dump of them on a thread of its own; a full buffer drops changes
// and never holds a sampler up. A read that comes late while an axis moves
// (sampling_gap) leaves the gap too, and in interrupt mode the edges that
// merged meanwhile, so that a replay can stall where the sampler stalled.
//
// The pins are taken as read, before the glitch filter: a capture shows the
// glitches, and a replay with the same filter counts them again.
#pragma once
#include <cstdint>
#include <string>

#include "platform/os/capture.h"
#include "readout/acquire/loss_watch.h"

struct CaptureHook {
  uint8_t last_raw;  // the data pins at the last read
  uint8_t mode;      // the sampler that read last: 0 polling, 1 interrupt, else none yet
};
extern CaptureHook capture_hook;

// Out of line: a read while a capture runs.
void capture_sample(uint8_t raw, uint64_t now, const LossWatch& w);

// A sampler's read of the pins `raw` at `now`, after `w` (poll_watch or
// irq_watch) has timed it.
inline void capture_read(uint8_t raw, uint64_t now, const LossWatch& w) {
  if (pc::capture_on()) [[unlikely]] capture_sample(raw, now, w);
}

// The time away from the port (ns) that the read just timed by `w` ended,
// or 0: a read later than kAwayNs, and than one phase period of an axis that
// was moving, after the one before it (the axis could have changed unseen);
// in interrupt mode only a run that found more edges merged than axes
// changed (a request served late).
inline constexpr uint64_t kAwayNs = 5000;
uint64_t sampling_gap(const LossWatch& w);

// The status register's lines (bits 3-7, Busy as at its pin) as a sampler
// read them at `now`, for a capture that records them.
void capture_status(uint8_t pins, uint64_t now);

// The name of data line 0-7 as the capture's wire: the axis line it
// carries (X_A, X_B, ... Z_B) or D6, D7; and of status line 0-4 (nAck, Busy,
// PaperEnd, Select, nError).
const char* data_line_name(int line);
const char* status_line_name(int line);

// Opens `path` (made or replaced) for a capture of `seconds` (0: until
// ended) and at most `limit_bytes` of file; false with the reason.
// `status`: the status lines are read, and get wires of their own.
bool capture_prepare(const std::string& path, uint64_t seconds, uint64_t limit_bytes,
                     std::string& why, bool status = false);
// The prepared capture (if any) takes the lines from now on, in the mode
// `irq_on` chooses.
void capture_go_now();
// Both at once.
bool capture_begin(const std::string& path, uint64_t seconds, uint64_t limit_bytes,
                   std::string& why, bool status = false);
// Ends it (if it runs); answers the summary line, empty when none ran.
std::string capture_end();

// The capture's file limit when none is given: 64 MB.
inline constexpr uint64_t kCaptureLimitBytes = 64ull << 20;
// The line monitor's key: starts a capture into a file named by the date
// and time in the current folder, or ends the one running. Answers what
// happened, in words for the screen.
std::string toggle_capture(uint64_t limit_bytes = kCaptureLimitBytes);
// What a screen shows of the capture: "REC 12 s  3 dropped", the last
// capture's end, or empty.
std::string capture_state_text();
