// Whether vantor.state is being kept: the keeper (store/state_keeper.h)
// records here how its writes turn out, and the screens and the title show
// it (display/kept_notice.h) while they fail.
#pragma once
#include <cstdint>

struct KeptWrites {
  int16_t failing;       // 1 from a failed write until a write succeeds
  int error;             // the errno of the last failed write
  int64_t failed_at;     // when the writes began to fail, seconds since 1970
  int64_t recovered_at;  // when a write last succeeded after failing; 0: never
};
extern KeptWrites kept_writes;
