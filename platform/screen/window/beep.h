// The bell as a short tone through SDL's audio. The device is opened for
// each beep and closed after it, so that no audio thread runs while the
// program is idle. Where there is no audio the caller flashes instead.
#pragma once
#include <SDL.h>

#include <chrono>

namespace pc::window {

struct Beep {
  SDL_AudioDeviceID device = 0;
  bool audio_failed = false;  // no audio here: every bell is a flash
  std::chrono::steady_clock::time_point until{};
};

// Starts a beep (or lets the one playing go on); false without audio.
bool beep_start(Beep& b);
bool beep_playing(const Beep& b);
std::chrono::steady_clock::time_point beep_end(const Beep& b);
// Closes the device once the tone is over.
void beep_tick(Beep& b, std::chrono::steady_clock::time_point now);
void beep_close(Beep& b);

}  // namespace pc::window
