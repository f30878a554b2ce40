// The line monitor's page of the error log: the newest rises of E (at most
// 200), newest first, a screenful at a time. Counting goes on meanwhile
// (the key waits sample, or the handler does).
#pragma once

// Runs until Esc; leaves the 80x25 screen for its caller to redraw.
void e_log_page();
