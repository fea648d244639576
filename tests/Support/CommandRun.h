// Runs a shell command (the tessellix executable, or a peer tool) as a user would, capturing what it
// prints and its exit status.
#pragma once

#include <string>

namespace Tessellix::Test {

struct CommandRun {
    int status = -1;  // the exit status; -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// `command` through /bin/sh, its standard output and error captured in scratch files.
CommandRun RunShell(const std::string& command);
// The tessellix executable of this build with `arguments` (shell words).
CommandRun RunTool(const std::string& arguments);

}  // namespace Tessellix::Test
