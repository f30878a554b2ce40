// The machine's parallel ports as the parport driver lists them under
// /proc/sys/dev/parport: parportN/base-addr holds the base and the extended
// base in decimal ("888\t1912"), parportN/irq the IRQ or -1.
#include <string>
#include <vector>

#include "platform/lpt/real.h"
#include "platform/lpt/syscalls.h"

namespace pc {

namespace {

constexpr const char* kParportDir = "/proc/sys/dev/parport";
constexpr int kMaxParports = 16;  // the parport driver's PARPORT_MAX
constexpr long kMaxBase = 0xFFFF;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A decimal integer at `i` (optionally signed), ending at a space or the end.
bool read_decimal(const std::string& text, size_t& i, bool allow_sign, long& value) {
  bool negative = false;
  if (allow_sign && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  size_t digits = 0;
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    v = v * 10 + (text[i] - '0');
    if (v > 10 * kMaxBase) return false;  // far beyond any valid value
  }
  if (digits == 0) return false;
  if (i < text.size() && !is_space(text[i])) return false;
  value = negative ? -v : v;
  return true;
}

size_t skip_spaces(const std::string& text, size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

std::string port_file(int number, const char* name) {
  return std::string(kParportDir) + "/parport" + std::to_string(number) + "/" + name;
}

}  // namespace

bool parse_base_addr(const std::string& text, uint16_t& base) {
  size_t i = skip_spaces(text, 0);
  long v = 0;
  if (!read_decimal(text, i, false, v) || v < 1 || v > kMaxBase) return false;
  base = uint16_t(v);
  return true;
}

bool parse_irq(const std::string& text, int& irq) {
  size_t i = skip_spaces(text, 0);
  long v = 0;
  if (!read_decimal(text, i, true, v) || v < -1) return false;
  if (skip_spaces(text, i) != text.size()) return false;
  irq = int(v);
  return true;
}

bool find_parports(std::vector<Parport>& ports) {
  ports.clear();
  const LptSyscalls& sys = lpt_syscalls();
  std::string text;
  // The directory's "default" entry is there whenever the parport module is.
  if (!sys.read_file((std::string(kParportDir) + "/default/timeslice").c_str(), text))
    return false;
  for (int n = 0; n < kMaxParports; ++n) {
    Parport p;
    p.number = n;
    if (!sys.read_file(port_file(n, "base-addr").c_str(), text)) continue;
    if (!parse_base_addr(text, p.base)) continue;  // no port we could name
    if (!sys.read_file(port_file(n, "irq").c_str(), text) || !parse_irq(text, p.irq)) p.irq = -1;
    ports.push_back(p);
  }
  return true;
}

std::string parport_holder(int number) {
  const LptSyscalls& sys = lpt_syscalls();
  std::string text;
  if (sys.read_file(port_file(number, "devices/lp/timeslice").c_str(), text)) return "lp";
  if (!sys.read_file(port_file(number, "devices/active").c_str(), text)) return "";
  while (!text.empty() && is_space(text.back())) text.pop_back();
  return text == "none" ? "" : text;
}

std::string parport_device(int number) { return "/dev/parport" + std::to_string(number); }

}  // namespace pc
