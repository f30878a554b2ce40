#pragma once

// Pages through quad.hlp (from the current directory, else from the install
// tree's data folder), 22 lines at a time, until Esc. Leaves the screen in
// 80 x 25 colour text; callers redraw their own.
void help_viewer();
