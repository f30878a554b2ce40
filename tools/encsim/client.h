// The encsim tool's connection to a running program: one command a
// connection, its output lines and its verdict.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace encsim_tool {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// One command to the program: its output lines in `out`, the reason in
// `err` when it was not carried out. `body`: lines that follow the request
// (a replay's events). Returns an exit status.
int transact(uint16_t base, const std::string& request, std::string& out, std::string& err,
             const std::string& body = "");
// The command's words to the program, its output on standard output and the
// reason for a failure, after `where`, on standard error.
int send_command(uint16_t base, const std::vector<std::string>& words, const std::string& where);

}  // namespace encsim_tool
