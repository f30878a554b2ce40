/*
 * Counts edges on the status lines and follows a chosen pair of data lines as a two-bit phase, all
 * in the shared line_counts. probe_lines takes its starting phase from the last pins read, so that
 * probe_change has something to compare with.
 */
#include "readout/acquire/line_counts.h"

LineCounts line_counts;
int16_t watch_status_lines;

namespace line_detail {

void probe_change(uint8_t raw) {
  LineProbe& p = line_counts.probe;
  const int8_t phase = static_cast<int8_t>((raw >> p.first & 1) | (raw >> p.second & 1) << 1);
  if (phase == p.phase) return;
  ++p.changes;
  // An XOR of 3 means both lines changed between two reads, as from 0 to 3 or 1 to 2.
  p.jumps += (p.phase ^ phase) == 3;
  p.net += kStepOf[p.phase << 2 | phase];
  p.phase = phase;
}

}  // namespace line_detail

void count_status(uint8_t status, uint64_t now) {
  LineCounts& c = line_counts;
  const uint8_t pins = (status ^ kStatusInverted) & kStatusLineBits;
  ++c.status_reads;
  c.status_low_seen |= static_cast<uint8_t>(~pins & kStatusLineBits);
  // The first read has no predecessor, so it sets the reference pins and counts no edges.
  if (!c.status_primed) {
    c.status_primed = true;
    c.status_pins = pins;
    return;
  }
  const unsigned diff = pins ^ c.status_pins;
  if (diff == 0) return;
  for (int i = 0; i < kStatusLines; ++i) {
    const int bit = kStatusBit[i];
    if (diff >> bit & 1) line_detail::edge(c.line[kDataLines + i], c.status_pins >> bit & 1, now);
  }
  c.status_pins = pins;
}

void probe_lines(int first, int second) {
  LineProbe& p = line_counts.probe;
  p = LineProbe{};
  // Masking to 0-7 keeps the later shifts within the byte.
  p.first = static_cast<int8_t>(first & 7);
  p.second = static_cast<int8_t>(second & 7);
  const uint8_t raw = line_counts.last_raw;
  p.phase = static_cast<int8_t>((raw >> p.first & 1) | (raw >> p.second & 1) << 1);
  p.mask = static_cast<uint8_t>(1u << p.first | 1u << p.second);
}

void probe_off() { line_counts.probe.mask = 0; }

// The pins as last read stay: the next read's changes are real ones.
void line_counts_clear() {
  const uint8_t raw = line_counts.last_raw;
  line_counts = LineCounts{};
  line_counts.last_raw = raw;
}
