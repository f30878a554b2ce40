// The main menu's setting dialogs.
#pragma once

// The panel all four dialogs share: black rows 5-20, columns 15-65, with a
// light grey text window on rows 5-19, columns 15-64.
void dialog_panel();
void irq_settings_dialog();
void lpt_port_dialog();
void time_display_dialog();
void zero_all_dialog();
