#include "App/System/Failure.h"

#include <boost/exception/diagnostic_information.hpp>

#include "App/Image/ImageError.h"
#include "App/System/CrashReport.h"
#include "App/System/QuotedName.h"
#include "Proc/Errors/Exceptions.h"

namespace Tessellix::System {

std::string FailureLine(const std::exception& failure) {
    return Quillo::Proc::MessageOf(failure);
}

std::string FailureDetails(const std::exception& failure) {
    if (const auto* fileFailure = dynamic_cast<const FileFailure*>(&failure)) {
        return fileFailure->Details();
    }
    return boost::diagnostic_information(failure);
}

namespace {

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
         at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string NamedOnce(const std::string& file, const std::exception& cause, const std::string& openedAs) {
    // The name is quoted before the message is cut to its first line: a line feed in a name is the
    // name's, not the end of the message.
    const std::string name = QuotedName(file);
    std::string text = cause.what();
    if (name != file) {
        text = Replaced(text, file, name);
    }
    std::string line = Replaced(text.substr(0, text.find('\n')), openedAs, name);
    // The readers name their file already ("photo.heic: 'ftyp' box: ..."), and a failed output is
    // the output's, not the input's.
    if (line.compare(0, name.size() + 2, name + ": ") == 0 ||
        dynamic_cast<const Image::OutputError*>(&cause)) {
        return line;
    }
    return name + ": " + line;
}

}  // namespace

FileFailure::FileFailure(const std::string& file, const std::exception& cause, const std::string& openedAs)
    : std::runtime_error(NamedOnce(file, cause, openedAs)), m_details(FailureDetails(cause)) {}

FileFailure::FileFailure(const std::string& line, const std::string& details)
    : std::runtime_error(line), m_details(details) {}

FileFailure FileFailure::Told(const std::string& line, const std::string& details) {
    return FileFailure(line, details);
}

void ForFile(const std::string& file, const std::function<void()>& work, const std::string& openedAs) {
    const std::string name = file == "-" ? "standard input" : file;
    // A crash while the file is worked on still names it, as a failure would.
    const CrashContext crashContext(QuotedName(name));
    try {
        work();
    } catch (const FileFailure&) {
        throw;
    } catch (const std::exception& failure) {
        throw FileFailure(name, failure, openedAs);
    }
}

}  // namespace Tessellix::System
