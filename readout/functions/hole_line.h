// "Line of Holes": start point, angle, spacing and number of holes typed in
// a form; then the pattern runs.
#pragma once

// Answers whether a pattern was started (Esc starts none).
bool hole_line_screen();
// Why a value typed for field `index` (0 start X ... 4 holes) is refused;
// nullptr when it is taken.
const char* hole_line_refusal(int index, long double value);
