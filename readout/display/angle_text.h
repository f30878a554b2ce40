// Degrees, minutes and seconds of an angle, for rotary axes shown in
// "minutes, secs" form.
#pragma once

// "123° 27' 22\" " in CP437 (0xF8 is the degree sign): at most 15 characters
// for the angles of one revolution, 20 for any angle below 2^31 degrees.
struct AngleText {
  char text[48];
};

// Marker for a value that has no text that fits its field: an angle of
// 2^31 degrees or more, or one that is not a number.
inline constexpr const char* kOverflowText = "Overflow";
// What a rotary axis shows for its angle when its count per turn is 0: there
// are no steps in a turn to divide by.
inline constexpr const char* kNoAngleText = "0 counts/360";

// Rounded to the nearest second, then split into degrees, minutes and
// seconds; no sign is shown.
AngleText angle_text(long double angle);
