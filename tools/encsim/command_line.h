// The encsim tool's command line: checks a command's words, then sends it to
// the program that owns the port and prints the answer.
#pragma once

// Returns the exit status: 0 done, 1 failed, 2 usage error.
int encsim_main(int argc, char** argv);
