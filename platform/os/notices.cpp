/*
 * Stores start-up lines under one mutex for later reading, beside an independent atomic flag that
 * is read without it.
 */
#include "platform/os/notices.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace pc {
namespace {

std::mutex g_mu;
std::vector<std::string> g_notices;
std::atomic<bool> g_stderr_hidden{false};

}  // namespace

void startup_notice(const std::string& line) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_notices.push_back(line);
  // Printed with the lock still held, so lines from several threads come out in stored order.
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::vector<std::string> startup_notices() {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_notices;
}

void set_stderr_hidden(bool hidden) { g_stderr_hidden.store(hidden); }

bool stderr_hidden() { return g_stderr_hidden.load(); }

}  // namespace pc
