// Numbers as the line monitor and the error log write them, so that both
// say the same thing the same way (both stand on state/ alone).
#pragma once
#include <cstdint>
#include <string>

// Thousands grouped with a space: "3 200", "-12 345".
std::string grouped(int64_t n);
// A time: "0.9 us", "412 us", "12.3 ms", "1.25 s"; 0 is "-" (unknown).
std::string duration_text(uint64_t ns);
