// The one line a failure is told in, wherever it is told: the tool's "tessellix: FILE: what went
// wrong", the decode API's Error, Python's tessellix.Error. The file is named once, at the front;
// the failure's details (throw site, tags, call stack) are kept beneath it for those who ask.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace Tessellix::System {

// The message of a failure as one line: the text up to the first line feed (the toolkit's logic
// errors carry their call stack after one).
std::string FailureLine(const std::exception& failure);
// Boost's diagnostic information for the failure (throw location, tags, call stack): what
// --verbose adds below the line.
std::string FailureDetails(const std::exception& failure);

// The failure of one input: "FILE: what went wrong", the file named once, with the details of the
// failure beneath it kept for --verbose.
class FileFailure : public std::runtime_error {
public:
    // `openedAs`, when given, is the path the file was read under (standard input's temporary
    // copy): the message says `file` instead.
    FileFailure(const std::string& file, const std::exception& cause, const std::string& openedAs = "");
    // A failure already told as "FILE: what went wrong" with its details (the decode API's Error).
    static FileFailure Told(const std::string& line, const std::string& details);
    const std::string& Details() const { return m_details; }

private:
    FileFailure(const std::string& line, const std::string& details);
    std::string m_details;
};

// Runs `work`; any failure comes out as a FileFailure naming `file` ("-" is "standard input";
// `openedAs` as above). A FileFailure passes as it is.
void ForFile(const std::string& file, const std::function<void()>& work, const std::string& openedAs = "");

}  // namespace Tessellix::System
