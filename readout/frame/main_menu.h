// The main menu, the About box and the exit confirmation.
#pragma once
#include <cstdint>

// Draws the menu and dispatches its keys until the operator confirms the
// exit; returns then, for the shutdown.
void main_menu();
void about_box();
// The exit box: 1 when the operator answered "y", else 0.
int16_t confirm_exit();
// The About box's panel: black rows 3-23, columns 10-70, with a light grey
// text window on rows 3-22, columns 10-69.
void large_dialog_panel();
