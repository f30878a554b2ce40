// Tells whether a state file is sound, for the end-to-end tests: prints
// "sound <sequence>" and exits 0, or prints why it is refused and exits 1.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "readout/store/state_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: state_check FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::puts("missing");
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  KeptState state{};
  const StateRefusal refusal = parse_state(text.str(), state);
  if (refusal != StateRefusal::none) {
    std::printf("refused: %s\n", refusal_reason(refusal, text.str()).c_str());
    return 1;
  }
  std::printf("sound %llu\n", static_cast<unsigned long long>(state.sequence));
  return 0;
}
