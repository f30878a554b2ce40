#include "readout/display/line_hints.h"

#include <cstdlib>

#include "readout/state/number_text.h"

namespace {

// What the rules know about one axis.
struct AxisFacts {
  char name;                 // 'X'
  int pin[2];                // its lines' DB25 pins, A and B
  uint64_t edges[2];         // each line's edges since the baseline
  uint64_t changes, jumps;   // phase changes since the baseline, both lines at once
  double edges_a_second;     // both lines, over the last second
  int64_t net_last_second;   // net steps over the last second
  uint64_t others_edges;     // the most edges of another axis's lines since the baseline
};

std::string axis(const AxisFacts& f) { return std::string(1, f.name) + ": "; }

bool joined(const AxisFacts& f) { return f.jumps >= kHintJumps && f.jumps * 2 >= f.changes; }
std::string joined_words(const AxisFacts& f) {
  return axis(f) + "A and B change together (" + grouped(static_cast<int64_t>(f.jumps)) +
         " jumps): the two lines are joined, or the scale's outputs are not in quadrature";
}

// The line that stands still while its partner moves: 0 A, 1 B, -1 none.
int dead_line(const AxisFacts& f) {
  if (f.edges[1] == 0 && f.edges[0] >= kHintEdges) return 1;
  if (f.edges[0] == 0 && f.edges[1] >= kHintEdges) return 0;
  return -1;
}
bool dead(const AxisFacts& f) { return dead_line(f) >= 0; }
std::string dead_words(const AxisFacts& f) {
  const int d = dead_line(f), live = 1 - d;
  const std::string pin = std::to_string(f.pin[d]);
  return axis(f) + "line " + "AB"[d] + " (pin " + pin + ") has not changed while line " + "AB"[live] +
         " changed " + grouped(static_cast<int64_t>(f.edges[live])) + " times: check the wire on pin " + pin;
}

bool noise(const AxisFacts& f) {
  return f.edges_a_second >= kHintNoiseEdges && std::llabs(f.net_last_second) <= kHintRestSteps;
}
std::string noise_words(const AxisFacts& f) {
  return axis(f) + grouped(static_cast<int64_t>(f.edges_a_second + 0.5)) +
         " edges a second at rest: noise, check the shield and the ground pins 18-25";
}

bool silent(const AxisFacts& f) {
  return f.edges[0] == 0 && f.edges[1] == 0 && f.others_edges >= kHintEdges;
}
std::string silent_words(const AxisFacts& f) { return axis(f) + "no line changes: no scale, no power, or other pins"; }

// The rules of one axis, strongest first: the first that holds is its
// finding. Joined lines also leave a dead partner nothing to say; a dead
// line makes a moving axis dither like noise.
struct AxisRule {
  const char* name;
  bool (*holds)(const AxisFacts&);
  std::string (*words)(const AxisFacts&);
};
constexpr AxisRule kAxisRules[] = {
    {"joined lines", joined, joined_words},
    {"dead line", dead, dead_words},
    {"noise at rest", noise, noise_words},
    {"no line changes", silent, silent_words},
};

AxisFacts facts_of(int a, const HintLooks& l) {
  AxisFacts f{};
  f.name = "XYZ"[a];
  const int bits[2] = {l.lines[a].first & 7, l.lines[a].second & 7};
  const LineCounts &now = l.now.counts, &base = l.base.counts, &ago = l.second_ago.counts;
  uint64_t last_second = 0;
  for (int i = 0; i < 2; ++i) {
    f.pin[i] = line_pin(bits[i]);
    f.edges[i] = now.line[bits[i]].edges - base.line[bits[i]].edges;
    last_second += now.line[bits[i]].edges - ago.line[bits[i]].edges;
  }
  f.changes = now.axis[a].changes - base.axis[a].changes;
  f.jumps = now.axis[a].jumps - base.axis[a].jumps;
  f.edges_a_second = per_second(last_second, 0, l.now.at_ns, l.second_ago.at_ns);
  f.net_last_second = now.axis[a].net - ago.axis[a].net;
  for (int o = 0; o < 3; ++o) {
    if (o == a) continue;
    uint64_t e = 0;
    for (int bit : {l.lines[o].first & 7, l.lines[o].second & 7}) e += now.line[bit].edges - base.line[bit].edges;
    if (e > f.others_edges) f.others_edges = e;
  }
  return f;
}

// Status lines that read 1 at every read since they were first read (the
// monitor's start or the last clear): nothing drives them. nAck carries the
// interrupt in interrupt mode and says nothing then.
std::string open_inputs(const HintLooks& l) {
  const LineCounts& c = l.now.counts;
  if (!c.status_primed || c.status_reads <= l.base.counts.status_reads) return "";
  std::string pins;
  int count = 0;
  for (int i = 0; i < kStatusLines; ++i) {
    const int line = kDataLines + i;
    if (line == kNAck && l.interrupt_mode) continue;
    if (c.status_low_seen >> kStatusBit[i] & 1) continue;
    pins += (count++ == 0 ? "" : ", ") + std::to_string(line_pin(line));
  }
  if (count == 0) return "";
  return std::string(count == 1 ? "Status pin " : "Status pins ") + pins + " always 1: open inputs read 1";
}

}  // namespace

std::vector<std::string> line_hints(const HintLooks& looks) {
  std::vector<std::string> hints;
  for (int a = 0; a < 3; ++a) {
    const AxisFacts f = facts_of(a, looks);
    for (const AxisRule& rule : kAxisRules) {
      if (!rule.holds(f)) continue;
      hints.push_back(rule.words(f));
      break;
    }
  }
  const std::string status = open_inputs(looks);
  if (!status.empty()) hints.push_back(status);
  return hints;
}
