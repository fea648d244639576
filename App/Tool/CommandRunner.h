// The edge of the tool, where a command's failures become what the user reads: one line,
// "tessellix: FILE: what went wrong", and an exit status (see CommandLine.h). Call stacks and the
// libraries' own log lines appear only with --verbose (or TESSELLIX_VERBOSE).
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Tool/CommandLine.h"

namespace Tessellix::Tool {

struct CommandSpec {
    // "decode", "nal dump": shown in usage errors as "tessellix NAME: ...".
    std::string name;
    // Printed for --help; the exit-status paragraph is added below it.
    std::string help;
    std::set<std::string> valued;
    std::set<std::string> flags;
};

// Parses `args` by `spec`, prints the help for --help, runs `body` and turns what it throws into
// one line on `err`: UsageError gives kExitUsage, any other failure kExitFailure. Returns the
// exit status (body's own on success).
int RunCommand(const CommandSpec& spec, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const std::function<int(const CommandLine&)>& body);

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

// Runs `work`; any failure comes out as a FileFailure naming `file` (`openedAs` as above).
void ForFile(const std::string& file, const std::function<void()>& work, const std::string& openedAs = "");

// With `keep` (--no-clobber), whether `output` exists (a link counts, even a dangling one) and is to
// be kept; `note` is told so. Standard output ("-") is never kept.
bool KeptAsItIs(const std::string& output, bool keep, const std::function<void(const std::string&)>& note);
// The same with the process's --no-clobber (Files::AtomicFile::KeepsExistingFiles()).
bool KeptAsItIs(const std::string& output, const std::function<void(const std::string&)>& note);

// Routes FFmpeg's log to glog at warning level, and glog to standard error; without `verbose`
// both stay silent, as every failure that matters reaches the user as an exception.
void ConfigureLibraryLogging(bool verbose);

}  // namespace Tessellix::Tool
