#include "Host/Exception.h"

#include <boost/exception/get_error_info.hpp>

namespace Quillo {

Exception::Exception(const Exception& other) : std::exception(other), boost::exception(other) {}

Exception::~Exception() noexcept = default;

const char* Exception::what() const noexcept {
    // The text lives in the exception's own error-info record, so the pointer stays valid for as
    // long as the exception (or a copy sharing that record) does.
    const std::string* description = boost::get_error_info<TagDescription>(*this);
    return description != nullptr ? description->c_str() : "Quillo::Exception";
}

}  // namespace Quillo
