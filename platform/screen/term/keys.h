// Terminal key bytes to PC key codes. A byte-at-a-time state machine with no
// I/O of its own, so the reader thread and the tests drive it alike.
#pragma once
#include <cstdint>
#include <vector>

namespace pc::term {

// Produced instead of a key code for Ctrl+C: the reader asks for shutdown.
constexpr int kKeyShutdown = -1;

// How long the reader waits after a lone Esc byte before it takes it as the
// Esc key rather than the start of a key's escape sequence.
constexpr int kEscTimeoutMs = 25;

struct KeyDecoder {
  enum class State : uint8_t { ground, esc, csi, csi_bracket, ss3, utf8 };
  State state = State::ground;
  bool utf8_input = true;  // bytes >= 0x80 are UTF-8 (else they are dropped)
  char params[16] = {};    // parameter bytes of CSI / SS3
  int param_len = 0;
  bool overflow = false;  // more parameter bytes than fit: the sequence is dropped
  uint32_t code_point = 0;
  int utf8_left = 0;
};

// Feeds one byte; appends the codes it completes (an extended key as 0 and
// its code) to `out`. Unknown sequences produce nothing.
void key_feed(KeyDecoder& d, uint8_t byte, std::vector<int>& out);
void key_feed(KeyDecoder& d, const uint8_t* bytes, int length, std::vector<int>& out);
// No further byte arrived within kEscTimeoutMs: a lone Esc becomes 27, any
// other unfinished sequence is dropped.
void key_timeout(KeyDecoder& d, std::vector<int>& out);
// True while a sequence is unfinished (the reader then waits with a timeout).
bool key_pending(const KeyDecoder& d);

// The CP437 code for a Unicode character typed on the keyboard, 0 if none.
int key_from_unicode(uint32_t code_point);

}  // namespace pc::term
