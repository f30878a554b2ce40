// The help pager: any bytes as quad.hlp, paged with any keys. Input: one
// byte with the number of key codes, the codes, then the file. Esc after
// the keys ends the pager.
#include "fuzz/harness.h"
#include "readout/setup/help_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InPrivateDirectory here;
  fuzz::reset_platform();
  size_t keys = size ? data[0] : 0;
  if (keys > size - (size ? 1 : 0)) keys = size ? size - 1 : 0;
  for (size_t i = 0; i < keys; ++i) pc::push_key(data[1 + i]);
  pc::push_key(27);
  pc::push_key(27);  // the second completes an extended key left open
  size_t used = size ? 1 + keys : 0;
  fuzz::write_file("quad.hlp", data + used, size - used);
  try {
    help_viewer();
  } catch (const fuzz::OutOfKeys&) {
    // An Esc taken as something else: the pager asked for more keys.
  }
  return 0;
}
