// How the host services raise their failures: a Quillo::Exception with the message in
// TagDescription and the call stack in TagCallStack, thrown with the caller's location.
#pragma once

#include <string>

#include <boost/assert/source_location.hpp>

#include "Host/HostExport.h"

namespace Quillo {

[[noreturn]] QUILLO_HOST_API void ThrowHostException(const std::string& message,
                                                     const boost::source_location& location);

}  // namespace Quillo

#define QUILLO_HOST_THROW(message) ::Quillo::ThrowHostException((message), BOOST_CURRENT_LOCATION)
