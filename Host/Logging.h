// glog set-up for the host's programs and tests.
#pragma once

#include "Host/HostExport.h"

namespace Quillo {

// Initialises glog once per process (later calls do nothing), with every message going to
// standard error rather than to log files. `argv0` names the program in the log; null is taken
// as "quillo".
QUILLO_HOST_API void InitLogging(const char* argv0);

}  // namespace Quillo
