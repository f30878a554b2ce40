// The number and angle field editors fed from key streams, and their text
// conversions. Input: one byte choosing the editor (the fifth ends on Tab
// too), then key codes. Esc after the keys ends any editor.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "readout/display/editor.h"
#include "readout/setup/angle_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_platform();
  pc::set_video_mode(pc::VideoMode::text80);
  if (size == 0) return 0;
  for (size_t i = 1; i < size; ++i) pc::push_key(data[i]);
  pc::push_key(27);
  pc::push_key(27);
  try {
    switch (data[0] % 5) {
      case 0: edit_real(10, 30, "Value: "); break;
      case 1: edit_integer(10, 30, "Count: "); break;
      case 2: angle_entry("Angle: ", 10, 10, 10, 30); break;
      case 3: angle_entry("Angle: ", 24, 70, 25, 75); break;  // at the screen's corner
      case 4: {
        bool tabbed = false;
        const long double v = edit_real_or_tab(10, 30, "Spacing: ", 2.5L, tabbed);
        fuzz::check(!tabbed || v == 2.5L, "Tab takes nothing typed");
        break;
      }
    }
  } catch (const fuzz::OutOfKeys&) {
  }
  // The conversions on the raw text.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  (void)text_to_real(text.c_str());
  (void)text_to_integer(text.c_str());
  long double angle = parse_angle(text.c_str());
  fuzz::check(!std::isnan(angle), "an angle is a number");
  return 0;
}
