/*
 * Gives the version string set at build time, else "unknown".
 */
#include "platform/os/version.h"

#ifndef VANTOR_VERSION
#define VANTOR_VERSION "unknown"
#endif

namespace pc {

const char* program_version() { return VANTOR_VERSION; }

}  // namespace pc
