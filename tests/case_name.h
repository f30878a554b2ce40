// Names for parameterised cases that say the case in a test listing: text
// made of letters, digits and underscores, as GoogleTest requires ("-12.5"
// becomes "Minus12p5", "12,30" becomes "12_30").
#pragma once
#include <cctype>
#include <cstdio>
#include <string>

inline std::string case_name(const std::string& text) {
  std::string n;
  for (unsigned char c : text) {
    if (std::isalnum(c)) n += char(c);
    else if (c == '-') n += "Minus";
    else if (c == '+') n += "Plus";
    else if (c == '.') n += 'p';
    else if (!n.empty() && n.back() != '_') n += '_';
  }
  while (!n.empty() && n.back() == '_') n.pop_back();
  return n.empty() ? "Empty" : n;
}

// A real in the shortest form that tells the cases apart ("%Lg").
inline std::string case_number(long double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.10Lg", v);
  return case_name(buf);
}
