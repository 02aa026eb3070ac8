// The one table from errno to the return codes of the system calls, and
// the one table from a return code to the short text messages give.
#pragma once

#include "platform.h"

namespace platform {

// The return code of a failed host call; fallback for an errno the table
// does not name.
APIRET rcOfErrno(int e, APIRET fallback);

}  // namespace platform
