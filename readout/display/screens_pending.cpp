// Stand-ins for the axis setup screens until they are written: each returns
// at once and the readout redraws its frame.
//
// Delete a stand-in here in the same change that adds its screen. These sit
// in the same static library as the screens, and the linker takes the first
// library member that defines a symbol, weak or not; this file sorts before
// readout/setup/, so a stand-in left here would hide the screen from any
// program that reaches the screen only through the readout. (The help viewer
// has none for that reason: it is written already.)
#include "readout/display/screens.h"

