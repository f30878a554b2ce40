// The error log: every rise of E in words, with its time, axis and the
// position, in vantor.log beside encode.cfg and, the newest 200, on the
// line monitor's page. The samplers only leave records (e_records.h); the
// main flow takes them, formats them and hands the lines to the writer
// thread that also keeps vantor.state, so that no sampler ever waits for
// the disk. The file grows to 1 MB, then its lines become vantor.log.1 (the
// one generation kept) and it starts again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "readout/state/e_records.h"

inline constexpr const char* kErrorLogName = "vantor.log";
inline constexpr const char* kErrorLogOldName = "vantor.log.1";
inline constexpr long long kErrorLogLimit = 1'000'000;
inline constexpr size_t kErrorLogShown = 200;
// Records beyond this many in one second are told as one line per axis and
// kind: a scale that jumps on every step cannot fill the disk.
inline constexpr int kMostLinesASecond = 50;

// One line of the log, and its time alone ("14:03:22.418") for the monitor.
struct ErrorLogLine {
  std::string time_of_day;
  std::string text;  // the whole line as the file has it
  std::string what;  // "X  gap of 412 us while moving (polling), at 12.3450, E 3"
};

// Start of a run: temporary files of an old generation's move that a kill
// left are removed; the run's first line waits for its first record.
void error_log_begin();
// The regular call from the main flow (beside keep_state_tick); cheap when
// nothing is due.
void error_log_tick();
// Shutdown, with the handler off: the last records written, then the
// writer thread finished. Answers the notices that could not be shown
// while the screen was up.
std::string error_log_at_shutdown();
// The newest lines, newest first (at most kErrorLogShown).
const std::deque<ErrorLogLine>& error_log_lines();
// Why the file could not be written ("vantor.log not written: ..."), empty
// while it can.
const std::string& error_log_failure();

// The words of one record, without time and axis: "gap of 412 us while
// moving (polling)".
std::string rise_words(const ERecord& r);

// Everything forgotten, the writer finished (tests, which run many
// programs in one process).
void error_log_stop();
