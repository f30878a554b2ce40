// Touch keys of the served page, by invitation only: a token made at each
// start, the keys a page may send and what they stand for in the key queue,
// and how often one address may send them.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc::serve {

// 128 random bits from the kernel (getrandom) as 32 hex digits; empty when
// the kernel has none to give.
std::string make_token();
// Whether `given` is `token`, in a time that does not depend on where they
// differ (nor, for equal lengths, on the text).
bool token_matches(const std::string& given, const std::string& token);

// The readout's keys a page may send, by name ("zero-x", "next-set",
// "half-x"): their PC key codes (an extended key is 0 then its code; a
// half is the key and its answer), none of which leaves a question that
// the page cannot answer. Empty for any other name: the menu's keys (Esc,
// Zero All) and the port settings stay at the PC.
std::vector<int> touch_key_codes(const std::string& name);
// The names, in the order the page shows them, with their labels.
struct TouchKey {
  const char* name;
  const char* label;
};
extern const TouchKey kTouchKeys[];
extern const int kTouchKeyCount;

// At most `per_second` keys in any second from one address.
class KeyRate {
 public:
  explicit KeyRate(int per_second = 10) : per_second_(per_second) {}
  // Whether a key from `address` at `now` is taken (and counted).
  bool take(const std::string& address, std::chrono::steady_clock::time_point now);

 private:
  int per_second_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> recent_;
};

}  // namespace pc::serve
