// The records of one run of the port speed test and the comparison data the
// reports rank it against.
#pragma once
#include <cstdint>

// The four probes, in the order they run and are reported.
enum Probe : int { probe_INSB = 0, probe_INSW = 1, probe_4BIT = 2, probe_8BIT = 3 };
constexpr int kProbes = 4;

// One run. Whole rates are 32-bit: a simulated port reads far faster than
// 32767 KB/s, which a 16-bit rate would wrap into a wrong number.
struct RunResults {
  uint16_t port = 0;
  char selector = 0;         // 'R', 'T' or 'C'
  uint16_t processor = 0;    // 0x86, 0x286, 0x386 or 0x486
  int16_t count = 0;         // units moved by every probe
  int16_t time[kProbes] = {};        // microseconds; 0 = overflowed
  float rate[kProbes] = {};          // KB/s (1 KB = 1000 bytes)
  int32_t whole_rate[kProbes] = {};  // rate truncated toward zero
};

// One row of the comparison. Rates and totals are 32-bit for the same reason
// as RunResults::whole_rate.
struct ComparisonEntry {
  int32_t rate_4bit;
  int32_t rate_8bit;
  int32_t rate_epp;
  int32_t total;
  char system_name[15];
  char brand_name[31];
};

constexpr int kComparisonEntries = 8;
constexpr int kThisSystem = 7;  // index of this PC's entry
extern ComparisonEntry comparison_table[kComparisonEntries];
// Puts the initial data back (the Table report cuts the names in place).
void comparison_table_reset();
