// The edge of the tool, where a command's failures become what the user reads: one line,
// "tessellix: FILE: what went wrong", and an exit status (see CommandLine.h). Call stacks and the
// libraries' own log lines appear only with --verbose (or TESSELLIX_VERBOSE).
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <set>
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

// Runs `work`; any failure but a UsageError comes out as a System::FileFailure naming `file`
// (`openedAs` as there).
void ForFile(const std::string& file, const std::function<void()>& work, const std::string& openedAs = "");

}  // namespace Tessellix::Tool
