#pragma once

// Pages through quad.hlp in the current directory, 22 lines at a time, until
// Esc. Leaves the screen in 80 x 25 colour text; callers redraw their own.
void help_viewer();
