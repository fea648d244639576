/*
 * Runs a command line through the shell with both outputs redirected to scratch files, then reads
 * these back into the result.
 */
#include "tests/Support/CommandRun.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/Support/TestData.h"

namespace Tessellix::Test {

CommandRun RunShell(const std::string& command) {
    const std::string outPath = ScratchPath("command_stdout.txt");
    const std::string errPath = ScratchPath("command_stderr.txt");
    const int raw = std::system((command + " >" + outPath + " 2>" + errPath).c_str());
    CommandRun run;
    // std::system returns a wait status: exit 3 decodes to 3, while a shell killed by a signal
    // gives -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadTextFile(outPath);
    run.err = ReadTextFile(errPath);
    return run;
}

CommandRun RunTool(const std::string& arguments) {
    return RunShell(std::string(TESSELLIX_TOOL_PATH) + " " + arguments);
}

}  // namespace Tessellix::Test
