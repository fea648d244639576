#include "Host/Exception.h"

#include <sstream>

#include <boost/exception/get_error_info.hpp>
#include <boost/stacktrace.hpp>

namespace Quillo {

Exception::Exception(const Exception& other) : std::exception(other), boost::exception(other) {}

Exception::~Exception() noexcept = default;

const char* Exception::what() const noexcept {
    // The text lives in the exception's own error-info record, so the pointer stays valid for as
    // long as the exception (or a copy sharing that record) does.
    const std::string* description = boost::get_error_info<TagDescription>(*this);
    return description != nullptr ? description->c_str() : "Quillo::Exception";
}

std::string Exception::GetCallStack() {
    // Skip this function's own frame, so that the caller is frame #0.
    const boost::stacktrace::stacktrace stack(1, static_cast<std::size_t>(-1));
    std::ostringstream text;
    std::size_t index = 0;
    for (const boost::stacktrace::frame& frame : stack) {
        std::string name = frame.name();
        if (name.empty()) {
            std::ostringstream address;
            address << frame.address();
            name = address.str();
        }
        std::string file = frame.source_file();
        const std::size_t line = file.empty() ? 0 : frame.source_line();
        if (file.empty()) {
            file = "??";
        }
        text << '#' << index++ << ' ' << name << " at " << file << ':' << line << '\n';
    }
    return text.str();
}

}  // namespace Quillo
