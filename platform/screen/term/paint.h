// Drawing snapshots with ncurses: one Painter per terminal, used by one
// thread only. The live terminal and the output-size measurements share it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/screen/screen.h"

namespace pc::term {

struct Painter;

// A curses screen on `out`/`in` for terminal type `type` (nullptr: $TERM).
// Enters curses mode (the alternate screen). nullptr when the terminal type
// is unknown.
Painter* painter_open(FILE* out, FILE* in, const char* type);
// A curses screen writing into a file (for measuring output), sized 80x25.
// painter_bytes() tells how many bytes it has written so far.
Painter* painter_open_counting(const char* type);
uint64_t painter_bytes(Painter* p);
void painter_close(Painter* p);  // leaves curses mode and frees the screen

// What a terminal smaller than 80x25 shows below its size, after the
// program asked it once to grow.
inline constexpr const char* kGrowHint1 = "Make the window larger, run resize -s 25 80,";
inline constexpr const char* kGrowHint2 = "or start vantor --window.";

// Draws what changed since the last drawn snapshot (everything after
// painter_invalidate) and places the cursor. Writes nothing when nothing
// changed. A terminal smaller than 80x25 is asked once to grow to 80x25
// (never below its size), and shows a message instead while it stays small.
void painter_draw(Painter* p, const ScreenSnapshot& s);
void painter_invalidate(Painter* p);
void painter_resize(Painter* p, int rows, int cols);
void painter_beep(Painter* p);
// Leaves curses mode for the ordinary screen; painter_resume comes back.
void painter_suspend(Painter* p);
void painter_resume(Painter* p);
bool painter_suspended(Painter* p);

// Bytes that put the terminal back in order (attributes off, cursor shown,
// alternate screen left), for use from a signal handler.
const char* painter_restore_sequence(Painter* p);

}  // namespace pc::term
