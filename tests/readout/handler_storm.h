// For screen tests that run while the port interrupt handler is active: a
// stand-in handler on IRQ 7 that counts an axis and raises its own next
// interrupt until stopped, so that interrupts keep arriving while a screen
// acts on its keys. Delivered by the dispatcher thread, as in a real run.
#pragma once
#include <cstdint>

#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "readout/state/shared.h"

namespace handler_storm {

inline constexpr int kIrq7Vector = 15;
inline constexpr uint8_t kIrq7Bit = 0x80;

// What one interrupt does to the records (the stand-in for the sampler).
using CountStep = void (*)();

inline CountStep count_step = nullptr;
inline int runs = 0;
inline bool stop = false;

inline void handler() {
  ++runs;
  count_step();
  pc::out_byte(0x20, 0x20);
  if (!stop) pc::pic_raise(7);
}

// From construction to end(): `step` on every interrupt, one interrupt after
// another. end() lets the last raised one run and puts the vector, the mask
// and step-by-step delivery back; `runs` then says how many ran.
class Storm {
 public:
  explicit Storm(CountStep step)
      : saved_mask_(pc::in_byte(0x21)), saved_vector_(pc::get_vector(kIrq7Vector)) {
    count_step = step;
    runs = 0;
    stop = false;
    pc::set_vector(kIrq7Vector, handler);
    pc::out_byte(0x21, static_cast<uint8_t>(saved_mask_ & ~kIrq7Bit));
    pc::set_delivery(pc::Delivery::thread);
    pc::pic_raise(7);
  }
  ~Storm() { end(); }
  Storm(const Storm&) = delete;
  Storm& operator=(const Storm&) = delete;

  void end() {
    if (ended_) return;
    ended_ = true;
    {
      HandlerHeldOff off;
      stop = true;
    }  // the last raised request runs here and raises no other
    pc::set_delivery(pc::Delivery::step);
    pc::out_byte(0x21, saved_mask_);
    pc::set_vector(kIrq7Vector, saved_vector_);
  }

 private:
  uint8_t saved_mask_;
  pc::InterruptHandler saved_vector_;
  bool ended_ = false;
};

}  // namespace handler_storm
