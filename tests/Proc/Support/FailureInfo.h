// What a failure thrown in the library's forms carries, for test expectations.
#pragma once

#include <string>

#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>

#include "Host/Exception.h"

namespace Tessellix::Test {

// The TagDescription, "<no description>" when the failure carries none.
inline std::string DescriptionOf(const boost::exception& failure) {
    const std::string* description = boost::get_error_info<Quillo::TagDescription>(failure);
    return description ? *description : "<no description>";
}

// The source file of the throw location, "" when none was recorded.
inline std::string ThrowFileOf(const boost::exception& failure) {
    const char* const* file = boost::get_error_info<boost::throw_file>(failure);
    return file ? *file : "";
}

inline bool HasCallStack(const boost::exception& failure) {
    return boost::get_error_info<Quillo::TagCallStack>(failure) != nullptr;
}

}  // namespace Tessellix::Test
