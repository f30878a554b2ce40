// The state file reader: any bytes as the body of vantor.state, given the
// checksum line it would need, so that the fields themselves are read. A
// state it takes is written out again and reads back bit for bit; whatever
// it refuses, it refuses with a reason.
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "readout/store/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  char sum[32];
  std::snprintf(sum, sizeof sum, "checksum = %08x\n", static_cast<unsigned>(state_checksum(body.data(), body.size())));
  for (const std::string& text : {body, body + sum}) {
    KeptState state{};
    StateRefusal refusal = parse_state(text, state);
    if (refusal != StateRefusal::none) {
      fuzz::check(!refusal_reason(refusal, text).empty(), "a refusal says why");
      continue;
    }
    KeptState again{};
    fuzz::check(parse_state(state_text(state), again) == StateRefusal::none, "a state written reads back");
    fuzz::check(same_state(state, again), "a state written reads back bit for bit");
  }
  return 0;
}
