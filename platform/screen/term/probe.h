#pragma once

namespace pc::term {

// True when terminfo has an entry for $TERM that can address the cursor.
bool terminal_type_known();

}  // namespace pc::term
