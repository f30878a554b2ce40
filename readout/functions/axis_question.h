// The readout's one-line questions below the axes, at (18, 1) in yellow.
#pragma once

// Writes `question` and reads one whole key: answers 'x', 'y' or 'z', or 0
// for any other key.
char ask_axis(const char* question);
