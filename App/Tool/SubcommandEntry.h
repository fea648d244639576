// A command module's side of the tool's module call (App/Tool/SubcommandModule.h).
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "App/Files/AtomicFileCleanup.h"
#include "App/System/CrashReport.h"
#include "App/System/LibraryLog.h"
#include "App/Tool/CommandLine.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/SubcommandModule.h"

namespace Tessellix::Tool {

// A module's entry: sets up what every command relies on (library logging as TESSELLIX_VERBOSE
// says, removal of unfinished outputs on SIGINT/SIGTERM, so that an interrupted command ends with
// 130 or 143, and a line naming the file when a fault ends the process), turns argc/argv back
// into words and runs `command`; no exception crosses the C boundary.
inline int RunSubcommandEntry(const char* name, int argc, const char* const* argv,
                              int (*command)(const std::vector<std::string>&)) {
    try {
        System::ConfigureLibraryLogging(VerboseFromEnvironment());
        Files::RemoveTemporariesOnInterrupt();
        System::ReportCrashes(Files::RemoveTemporariesNow);
        return command(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessellix: %s: %s\n", name, error.what());
    } catch (...) {
        std::fprintf(stderr, "tessellix: %s: failed\n", name);
    }
    return 1;
}

}  // namespace Tessellix::Tool
