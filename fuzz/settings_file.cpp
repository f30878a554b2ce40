// The settings file reader: any bytes as encode.cfg. Whatever was read, the
// file saved from it reads back to the same settings (saved again, it comes
// out byte for byte the same).
#include "fuzz/harness.h"
#include "platform/os/files_syscalls.h"
#include "readout/frame/settings.h"
#include "readout/state/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The disk's flush only costs time here: thousands of saves a second.
  static bool started = (pc::file_syscalls().fsync = [](int) { return 0; }, true);
  (void)started;
  fuzz::InPrivateDirectory here;
  fuzz::reset_platform();
  fuzz::write_file("encode.cfg", data, size);
  set_defaults();
  load_settings();
  save_settings();
  const std::string first = fuzz::read_file("encode.cfg");
  set_defaults();
  load_settings();
  save_settings();
  fuzz::check(fuzz::read_file("encode.cfg") == first, "a saved file reads back to the same settings");
  return 0;
}
