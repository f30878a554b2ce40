#include "platform/screen/serve/touch_keys.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>

#include "platform/screen/keyboard.h"

namespace pc::serve {
namespace {

constexpr int kTokenBytes = 16;
constexpr size_t kMostAddresses = 256;  // forgotten beyond this, oldest first

struct KeyCodes {
  const char* name;
  int codes[2];
  int count;
};
// F1-F3 zero X, Y, Z; Space the next set; PgDn and PgUp step the holes;
// "i" inch / mm. A half is ">" (F4's twin) with its axis's answer, sent
// together, so that the page never leaves the readout at a question it
// has no key for.
constexpr KeyCodes kCodes[] = {
    {"zero-x", {0, 59}, 2},      {"zero-y", {0, 60}, 2},        {"zero-z", {0, 61}, 2},
    {"next-set", {' '}, 1},      {"half-x", {'>', 'x'}, 2},     {"half-y", {'>', 'y'}, 2},
    {"half-z", {'>', 'z'}, 2},   {"next-hole", {0, 81}, 2},     {"previous-hole", {0, 73}, 2},
    {"inch-mm", {'i'}, 1},
};

}  // namespace

// The labels are UTF-8, as the page is.
const TouchKey kTouchKeys[] = {
    {"zero-x", "Zero X"},        {"zero-y", "Zero Y"},       {"zero-z", "Zero Z"},   {"next-set", "Next set"},
    {"half-x", "\xC2\xBD" "X"},   {"half-y", "\xC2\xBD" "Y"},  {"half-z", "\xC2\xBD" "Z"},
    {"previous-hole", "Hole -"}, {"next-hole", "Hole +"},    {"inch-mm", "in / mm"},
};
const int kTouchKeyCount = sizeof kTouchKeys / sizeof kTouchKeys[0];

std::string make_token() {
  unsigned char bytes[kTokenBytes];
  // A failed or short read gives an empty token, which token_matches refuses whatever is given.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  std::string out;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

bool token_matches(const std::string& given, const std::string& token) {
  if (token.empty()) return false;
  unsigned diff = given.size() != token.size();
  // Differences are gathered without an early exit; missing characters count as 0, and the length
  // mismatch is already in diff.
  for (size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^ static_cast<unsigned char>(token[i]);
  return diff == 0;
}

std::vector<int> touch_key_codes(const std::string& name) {
  for (const KeyCodes& k : kCodes)
    if (name == k.name) return std::vector<int>(k.codes, k.codes + k.count);
  return {};
}

bool KeyRate::take(const std::string& address, std::chrono::steady_clock::time_point now) {
  if (recent_.size() >= kMostAddresses && !recent_.count(address)) recent_.erase(recent_.begin());
  auto& times = recent_[address];
  const auto second_ago = now - std::chrono::seconds(1);
  // A press exactly one second old no longer counts: with a limit of 10, presses at 0.0 to 0.9 s
  // block one at 0.95 but not at 1.0.
  times.erase(std::remove_if(times.begin(), times.end(), [&](auto t) { return t <= second_ago; }), times.end());
  // Refused presses are not recorded, so they do not prolong the wait.
  if (static_cast<int>(times.size()) >= per_second_) return false;
  times.push_back(now);
  return true;
}

}  // namespace pc::serve
