// The screens the readout's keys open, each with the axis letter 'x', 'y'
// or 'z'. Each returns when the operator leaves it; the readout then draws
// its frame again.
#pragma once

void master_mode_screen(char axis);
void encoder_mode_screen(char axis);
void rotary_settings_screen(char axis);
void help_viewer();
