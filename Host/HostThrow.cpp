/*
 * Builds the exception from the message and a call stack taken here, then throws it through Boost,
 * which attaches the caller's location.
 */
#include "Host/HostThrow.h"

#include <boost/throw_exception.hpp>

#include "Host/Exception.h"

namespace Quillo {

void ThrowHostException(const std::string& message, const boost::source_location& location) {
    Exception exception;
    exception << TagDescription(message) << TagCallStack(Exception::GetCallStack());
    boost::throw_exception(exception, location);
}

}  // namespace Quillo
