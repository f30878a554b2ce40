/*
 * Storage for the write-status record, all zero at start.
 */
#include "readout/state/kept_writes.h"

KeptWrites kept_writes = {};
