#include "readout/frame/startup.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/pc/io.h"
#include "platform/screen/screen.h"
#include "readout/acquire/line_capture.h"
#include "readout/acquire/line_counts.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/main_menu.h"
#include "readout/frame/port_irq.h"
#include "readout/frame/restore_positions.h"
#include "readout/frame/settings.h"
#include "readout/state/e_records.h"
#include "readout/state/state.h"
#include "readout/store/error_log.h"

namespace {
// Shutdown steps begun so far. A shutdown request taken while a step waits
// (a signal during the save's key wait) runs the steps not yet begun.
int shutdown_steps = 0;
}

void start_up() {
  set_defaults();
  load_settings();
  load_vantor_cfg();
  pc::out_byte(static_cast<uint16_t>(lpt_base), 0);
  // Counts and the error log start with the run (no handler runs yet).
  e_ring_clear();
  line_counts_clear();
  watch_status_lines = 0;
  error_log_begin();
  // The directions are known now: the lines as they stand are every axis's
  // rest, and the first step from there counts.
  seat_samplers();
  offer_restore();
  install_handler_if_irq_on();
  // A capture asked for on the command line starts with the sampling.
  capture_go_now();
}

void shut_down() {
  if (shutdown_steps < 1) {
    shutdown_steps = 1;
    keep_sampling_in_key_waits(false);
    pc::set_video_mode(pc::VideoMode::start);
  }
  if (shutdown_steps < 2) {
    shutdown_steps = 2;
    save_settings();
  }
  if (shutdown_steps < 3) {
    shutdown_steps = 3;
    save_vantor_cfg_at_shutdown();
  }
  if (shutdown_steps < 4) {
    shutdown_steps = 4;
    port_irq_off();
    // Sampling has ended: the capture's file is complete.
    const std::string captured = capture_end();
    if (!captured.empty()) std::fprintf(stderr, "vantor: %s\n", captured.c_str());
  }
  // With the handler off the positions are final, and the error log
  // has every rise of E.
  if (shutdown_steps < 5) {
    shutdown_steps = 5;
    error_log_at_shutdown_and_tell();
  }
  if (shutdown_steps < 6) {
    shutdown_steps = 6;
    keep_state_at_shutdown_and_tell();
  }
}

int run_readout() {
  shutdown_steps = 0;
  start_up();
  main_menu();
  shut_down();
  return 0;
}

void port_off_after_crash() {
  pc::out_byte(lpt_control_port(), 0);
}
