// Replacing a file off the calling thread: a thread of its own does the
// SafeReplace (write, sync, rename, sync of the folder), so that a caller
// that must not stop for the disk (the polling sampler) only hands the new
// contents over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// Hands over the new contents of `name` (the writer thread starts at the
// first call). Contents handed over while earlier ones still wait are
// written instead of them: only the newest matter. Answers the ticket of
// this write (1, 2, ...). Takes a lock only to swap the text; never waits
// for the disk.
uint64_t replace_later(const std::string& name, std::string text);

// The last write finished: its ticket (0: none yet), whether it succeeded,
// and the errno of a failure.
struct ReplaceOutcome {
  uint64_t ticket = 0;
  bool ok = true;
  int error = 0;
};
ReplaceOutcome replace_later_outcome();

// Hands `text` over to be appended to the log file `name` (append_file,
// files.h, with its `limit` and `old_name`). Appends are written in the
// order handed over, never merged away; a replace handed over meanwhile
// goes its own way. Answers false, and hands nothing over, while more than
// kMostAppendWaiting bytes already wait (a disk that stopped).
inline constexpr size_t kMostAppendWaiting = 256 * 1024;
bool append_later(const std::string& name, std::string text, long long limit, const std::string& old_name);
// The last append finished: how many have finished, whether it succeeded,
// and the errno of a failure.
struct AppendOutcome {
  uint64_t done = 0;
  bool ok = true;
  int error = 0;
};
AppendOutcome append_later_outcome();

// Starts the writer thread now, so that the first replace_later does not
// (a thread start costs the caller far more than handing text over).
void replace_later_start();

// Waits until everything handed over (replaced or appended) is written,
// then ends the writer
// thread (a later replace_later starts it again).
void replace_later_finish();

// Replaces `name` with `text` now, on the calling thread: true when the new
// contents are on disk under that name. Sets errno on failure.
bool replace_now(const std::string& name, const std::string& text);

}  // namespace pc
