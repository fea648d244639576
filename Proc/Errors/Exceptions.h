// The library's exception classes and error tags, and the two forms in which failures are thrown.
#pragma once

#include <exception>
#include <string>

#include <boost/assert/source_location.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include "Host/Exception.h"
#include "Host/Media.h"

// The exception classes keep default visibility although the plug-in hides everything else: a
// host catches them by type, and the C++ runtime matches a handler through the classes' type
// information, which therefore has to be visible across the library boundary. Their inline member
// functions stay hidden (-fvisibility-inlines-hidden), so the plug-in exports no function for them.
#if defined(_WIN32)
#define QUILLO_EXCEPTION_VISIBLE
#else
#define QUILLO_EXCEPTION_VISIBLE __attribute__((visibility("default")))
#endif

namespace Quillo::Proc {

struct TagMediaTypeTag;
// The media type that a stream reported, where that type is the reason of the failure.
using TagMediaType = boost::error_info<TagMediaTypeTag, MediaType>;

// Failures of stream processing.
class QUILLO_EXCEPTION_VISIBLE ProcException : public virtual Exception {
public:
    ProcException() = default;
    ProcException(const ProcException&) = default;
    ~ProcException() noexcept override = default;
};

// Failures of decoders in particular.
class QUILLO_EXCEPTION_VISIBLE DecoderException : public virtual ProcException {
public:
    DecoderException() = default;
    DecoderException(const DecoderException&) = default;
    ~DecoderException() noexcept override = default;
};

// Tagged form: a default-constructed host exception with the message in TagDescription, the call
// stack in TagCallStack, thrown through boost::throw_exception with the throw location.
template <class E>
[[noreturn]] void ThrowTagged(const std::string& message, const boost::source_location& location) {
    E exception;
    exception << TagDescription(message) << TagCallStack(Exception::GetCallStack());
    boost::throw_exception(exception, location);
}

// Tagged form that also names the media type at fault.
template <class E>
[[noreturn]] void ThrowTagged(const std::string& message, MediaType mediaType,
                              const boost::source_location& location) {
    E exception;
    exception << TagDescription(message) << TagMediaType(mediaType)
              << TagCallStack(Exception::GetCallStack());
    boost::throw_exception(exception, location);
}

// Logic-error form, for std::logic_error and std::invalid_argument: the call stack follows the
// message after a line feed in what().
template <class E>
[[noreturn]] void ThrowLogic(const std::string& message, const boost::source_location& location) {
    const E first(message);
    const E second(std::string(first.what()) + "\n" + Exception::GetCallStack());
    boost::throw_exception(second, location);
}

// The message of a failure without the call stack that the logic-error form puts after a line
// feed: for a message built around another, which the stack would otherwise cut in the middle.
inline std::string MessageOf(const std::exception& failure) {
    const std::string text = failure.what();
    return text.substr(0, text.find('\n'));
}

}  // namespace Quillo::Proc

// Throw sites use these so that the location recorded is the caller's own function, file and line.
#define QUILLO_THROW(ExceptionClass, message) \
    ::Quillo::Proc::ThrowTagged<ExceptionClass>((message), BOOST_CURRENT_LOCATION)
#define QUILLO_THROW_MEDIA(ExceptionClass, message, mediaType) \
    ::Quillo::Proc::ThrowTagged<ExceptionClass>((message), (mediaType), BOOST_CURRENT_LOCATION)
#define QUILLO_THROW_LOGIC(ExceptionClass, message) \
    ::Quillo::Proc::ThrowLogic<ExceptionClass>((message), BOOST_CURRENT_LOCATION)
