// The version of this build, shared by every program of the project.
#pragma once

namespace pc {

const char* program_version();

}  // namespace pc
