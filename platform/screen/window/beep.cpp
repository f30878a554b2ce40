// An 880 Hz square wave of 120 ms, quiet, as a PC speaker's beep.
#include "platform/screen/window/beep.h"

#include <vector>

namespace pc::window {
namespace {

constexpr int kRate = 22050;
constexpr int kToneHz = 880;
constexpr auto kTone = std::chrono::milliseconds(120);
constexpr auto kDrain = std::chrono::milliseconds(80);  // the device's buffer plays out
constexpr Sint16 kLevel = 3000;

}  // namespace

bool beep_start(Beep& b) {
  // A failed opening is remembered in the Beep, so later bells return at once without trying the
  // audio again.
  if (b.audio_failed) return false;
  if (b.device == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      b.audio_failed = true;
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    // No callback is given, so SDL plays what is queued; allowing no changes makes it convert from
    // this format where the device differs.
    b.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (b.device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      b.audio_failed = true;
      return false;
    }
  }
  const int samples = kRate * static_cast<int>(kTone.count()) / 1000;
  std::vector<Sint16> tone(static_cast<size_t>(samples));
  // Integer division gives 22050 / 880 = 25, then 12 samples for each half of the wave.
  const int half = kRate / kToneHz / 2;
  for (int i = 0; i < samples; ++i) tone[static_cast<size_t>(i)] = (i / half) % 2 ? kLevel : -kLevel;
  // A bell during a beep drops the samples still queued and restarts the tone, so that tones do
  // not pile up.
  SDL_ClearQueuedAudio(b.device);
  SDL_QueueAudio(b.device, tone.data(), static_cast<Uint32>(tone.size() * sizeof(Sint16)));
  SDL_PauseAudioDevice(b.device, 0);
  b.until = std::chrono::steady_clock::now() + kTone + kDrain;
  return true;
}

bool beep_playing(const Beep& b) { return b.device != 0; }

std::chrono::steady_clock::time_point beep_end(const Beep& b) { return b.until; }

void beep_tick(Beep& b, std::chrono::steady_clock::time_point now) {
  if (b.device != 0 && now >= b.until) beep_close(b);
}

void beep_close(Beep& b) {
  // Without this return a second close would release the audio subsystem once more than beep_start
  // took it.
  if (b.device == 0) return;
  SDL_CloseAudioDevice(b.device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  b.device = 0;
}

}  // namespace pc::window
