// The terminal key decoder: any byte stream, with the Esc timeout falling
// wherever a byte 0xFF follows an Esc-started sequence. Every code produced
// is a PC key code (0-255) or the shutdown request, an extended key's 0 is
// always followed by its code, and a timeout leaves nothing pending.
#include <vector>

#include "fuzz/harness.h"
#include "platform/screen/term/keys.h"

using namespace pc::term;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  KeyDecoder d;
  d.utf8_input = data[0] & 1;
  std::vector<int> out;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && key_pending(d)) {
      key_timeout(d, out);
      fuzz::check(!key_pending(d), "a timeout ends every sequence");
    } else {
      key_feed(d, data[i], out);
    }
  }
  key_timeout(d, out);
  fuzz::check(!key_pending(d), "a timeout ends every sequence");
  for (size_t i = 0; i < out.size(); ++i) {
    fuzz::check(out[i] == kKeyShutdown || (out[i] >= 0 && out[i] <= 255), "codes are PC key codes");
    if (out[i] == 0) {
      fuzz::check(i + 1 < out.size() && out[i + 1] > 0, "an extended key has its code");
      ++i;
    }
  }
  return 0;
}
