#include "Host/Logging.h"

#include <mutex>
#include <string>

#include <glog/logging.h>

namespace Quillo {

void InitLogging(const char* argv0) {
    static std::once_flag once;
    std::call_once(once, [argv0] {
        FLAGS_logtostderr = true;
        // glog keeps the pointer, so it has to outlive the process's logging.
        static const std::string programName = argv0 != nullptr ? argv0 : "quillo";
        google::InitGoogleLogging(programName.c_str());
    });
}

}  // namespace Quillo
