/*
 * Turns a command's exceptions into a line for the user and an exit status. RunCommand parses the
 * words and hands the result to the body; what either throws lands in the same two handlers.
 * ForFile, called from inside a body, puts the file's name on a failure but lets a usage error
 * through unnamed.
 */
#include "App/Tool/CommandRunner.h"

#include <cstdio>
#include <exception>

#include "App/Files/StaleTemporaries.h"
#include "App/System/Failure.h"
#include "App/System/LibraryLog.h"
#include "App/System/Resources.h"

namespace Tessellix::Tool {

void ForFile(const std::string& file, const std::function<void()>& work, const std::string& openedAs) {
    // A usage error is the command line's, not the file's: it is told as such, without the name.
    std::exception_ptr usage;
    System::ForFile(
        file,
        [&] {
            try {
                work();
            } catch (const UsageError&) {
                usage = std::current_exception();
            }
        },
        openedAs);
    // Rethrown only after System::ForFile has returned, so the error keeps its type and reaches
    // the UsageError handler in RunCommand.
    if (usage) {
        std::rethrow_exception(usage);
    }
}

int RunCommand(const CommandSpec& spec, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const std::function<int(const CommandLine&)>& body) {
    // Read before parsing: the CommandLine constructor may throw, and the handler below still
    // needs to know whether to print details.
    bool verbose = VerboseFromEnvironment();
    System::FitAllocatorToAddressSpace();
    // What a killed run left in an output folder is said to have been removed.
    Files::SetStaleTemporaryNote([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    try {
        const CommandLine line(args, spec.valued, spec.flags);
        verbose = line.Verbose();
        System::ConfigureLibraryLogging(verbose);
        if (line.WantsHelp()) {
            out << spec.help << "\n" << kExitStatusHelp;
            return kExitSuccess;
        }
        return body(line);
    } catch (const UsageError& error) {
        out.flush();
        err << "tessellix " << spec.name << ": " << System::FailureLine(error) << " (see tessellix "
            << spec.name << " --help)\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        out.flush();
        err << "tessellix: " << System::FailureLine(error) << "\n";
        if (verbose) {
            err << System::FailureDetails(error);
        }
        return kExitFailure;
    }
}

}  // namespace Tessellix::Tool
