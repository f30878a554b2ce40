// The notice that the positions are not being kept: while writes of
// vantor.state fail (state/kept_writes.h), a line in light red, centred,
// on row 24 of the readout and row 22 of the main menu, and the same words
// in the terminal's or the window's title; gone once a write succeeds.
#pragma once
#include <string>

inline constexpr int kReadoutNoticeRow = 24;
inline constexpr int kMenuNoticeRow = 22;

// The title as the program names itself ("vantor: ..."), and what shows a
// title (the terminal's and the window's, which only the program links);
// the notice is added to it while it lasts.
using TitleShower = void (*)(const std::string& title);
void kept_notice_title(const std::string& title, TitleShower show);
// "Positions not kept: disk full" while the writes fail, else "".
std::string kept_notice_text();
// Draws the notice on `row` of the screen shown now, in the row's own
// background, or blanks what it drew there once the writes succeed again;
// the position and colours stay as they were.
void draw_kept_notice(int row);
// After each look at the writes (keep_state_tick): a change since the
// title and the row were drawn redraws them; `row` 0 while no screen that
// shows the notice is up (the title alone follows).
void kept_notice_pass(int row);
