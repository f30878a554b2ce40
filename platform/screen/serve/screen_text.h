// The cell buffer as the live view sends it: the JSON snapshot, and the
// event-stream messages (a whole frame, then only the cells that changed).
//
// In the stream every cell is four hex digits, character then attribute, so
// the page draws the CP437 code straight from its font; the JSON snapshot
// carries each row's text as UTF-8 for other readers. Rows and columns count
// from 1, as on the screen.
#pragma once
#include <string>

#include "platform/screen/screen.h"

namespace pc::serve {

// "start", "80x25" or "40x25".
const char* mode_name(VideoMode mode);

// {"mode": ..., "cols": 80|40, "text": [25 strings], "attr": [25 arrays],
//  "cursor": {"row", "col", "visible"}, "model": the readout's model or null}
// (the model's texts UTF-8 here, CP437 codes in hex in the stream's events;
// a "cells" event carries the model only when it changed)
std::string screen_json(const ScreenSnapshot& s);

// The whole screen, {"mode", "cols", "rows": [25 hex strings], "cursor"},
// and the same as an "event: frame".
std::string frame_json(const ScreenSnapshot& s);
std::string frame_event(const ScreenSnapshot& s);
// "event: cells": {"runs": [[row, col, "hex"], ...], "cursor"}, one run per
// stretch of changed cells on a row. A whole frame instead when the mode or
// the width changed; empty when nothing that the page draws changed.
std::string changes_event(const ScreenSnapshot& before, const ScreenSnapshot& now);

}  // namespace pc::serve
