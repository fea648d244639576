// The host's exception base and the two error tags that every failure carries.
#pragma once

#include <exception>
#include <string>

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

#include "Host/HostExport.h"

namespace Quillo {

struct TagDescriptionTag;
struct TagCallStackTag;
// The failure's message, exactly as the throw site gives it.
using TagDescription = boost::error_info<TagDescriptionTag, std::string>;
// The call stack at the throw site, as GetCallStack() gives it.
using TagCallStack = boost::error_info<TagCallStackTag, std::string>;

// Base of the host's exceptions. Throw it (or a class derived from it) through
// boost::throw_exception so that boost::current_exception() can copy it with its class and tags.
class QUILLO_HOST_API Exception : public virtual std::exception, public virtual boost::exception {
public:
    Exception() = default;
    Exception(const Exception& other);
    ~Exception() noexcept override;

    // The TagDescription message when one is attached, otherwise "Quillo::Exception" (for the
    // derived classes too). The text belongs to the exception and lives as long as it does.
    const char* what() const noexcept override;

    // A text of the calling thread's stack, one frame a line ("#n function at file:line"), the
    // innermost frame (the caller of GetCallStack) first. Inlined calls get frames of their own.
    // A frame without debug information reads "at ??:0", and one without a symbol gives its
    // address ("0x..."). Symbols are read once per process (the first call takes about a tenth
    // of a second); calls from several threads are serialised.
    static std::string GetCallStack();
};

}  // namespace Quillo
