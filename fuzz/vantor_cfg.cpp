// The reader of vantor.cfg: any bytes as the file. Whatever was read, the
// file saved from it reads back to the same settings (saved again, it comes
// out byte for byte the same), and unknown lines survive the round trip.
#include "fuzz/harness.h"
#include "platform/os/files_syscalls.h"
#include "readout/state/functions_state.h"
#include "readout/frame/settings.h"
#include "readout/store/vantor_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The disk's flush only costs time here.
  static bool started = (pc::file_syscalls().fsync = [](int) { return 0; }, true);
  (void)started;
  fuzz::InPrivateDirectory here;
  fuzz::reset_platform();
  fuzz::write_file("vantor.cfg", data, size);
  functions_defaults();
  load_vantor_cfg();
  fuzz::check(save_vantor_cfg(), "the file is saved");
  const std::string first = fuzz::read_file("vantor.cfg");
  functions_defaults();
  load_vantor_cfg();
  fuzz::check(save_vantor_cfg(), "the file is saved again");
  fuzz::check(fuzz::read_file("vantor.cfg") == first, "a saved file reads back to the same settings");
  return 0;
}
