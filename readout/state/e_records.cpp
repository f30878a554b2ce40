/*
 * Storage for the ring of error records, and its reset.
 */
#include "readout/state/e_records.h"

ERing e_ring;

void e_ring_clear() { e_ring = ERing{}; }
