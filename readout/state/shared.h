// Main-flow access to what the interrupt handler also touches. Inside a
// HandlerHeldOff scope no handler runs, so copies are consistent and writes
// never interleave with the handler's (and the program is free of data races).
#pragma once
#include "platform/pc/cpu.h"

class HandlerHeldOff {
 public:
  HandlerHeldOff() : was_enabled_(pc::interrupts_enabled()) { pc::disable(); }
  ~HandlerHeldOff() { pc::restore_interrupts(was_enabled_); }
  HandlerHeldOff(const HandlerHeldOff&) = delete;
  HandlerHeldOff& operator=(const HandlerHeldOff&) = delete;

 private:
  bool was_enabled_;
};

// A consistent copy of one item.
template <typename T>
T held_copy(const T& item) {
  HandlerHeldOff off;
  return item;
}

// A write that never interleaves with the handler.
template <typename T, typename V>
void held_store(T& item, const V& value) {
  HandlerHeldOff off;
  item = value;
}
