// Running the tessellix executable (or a shell line around it) as a user does, for the tool's
// tests.
#pragma once

#include <string>

namespace Tessellix::Test {

struct CommandRun {
    int status = -1;  // the exit status; -1 when the shell did not exit normally
    std::string out;
    std::string err;
};

// Runs `command` through the shell with standard output and standard error captured.
CommandRun RunShell(const std::string& command);
// Runs the tool with `arguments` (shell words).
CommandRun RunTool(const std::string& arguments);

}  // namespace Tessellix::Test
