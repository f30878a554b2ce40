// The main menu's setting dialogs.
#pragma once

// A light grey panel on a black rectangle from (top, left) to (bottom,
// right), screen coordinates, one row and one column smaller, so that black
// stays as a shadow along the bottom row and the right column. The grey
// rectangle becomes the text window.
void shadowed_panel(int top, int left, int bottom, int right);
// The panel all four dialogs share: black rows 5-20, columns 15-65, with a
// light grey text window on rows 5-19, columns 15-64.
void dialog_panel();
void irq_settings_dialog();
void lpt_port_dialog();
void time_display_dialog();
void zero_all_dialog();
