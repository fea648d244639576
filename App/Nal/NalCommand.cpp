/*
 * Finds the subcommand named by the first word in one table, runs it on the remaining words, and
 * turns what it throws into a message on `err` and an exit status. The same table feeds the help
 * text. Failures other than usage errors are reported against the input that NalArguments
 * remembered on this thread, so that state is cleared before each run and read only after a
 * failure.
 */
#include "App/Nal/NalCommand.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "App/System/Failure.h"
#include "App/System/LibraryLog.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/StandardInput.h"

namespace Tessellix::Nal {

// A row here makes a subcommand both callable and listed in the help, in this order.
const std::vector<NalSubcommand> NalSubcommands = {
    {"dump",
     "dump [--stats] [--json] INPUT         one line per packet: times, key flag, units, slice type, POC",
     RunNalDump},
    {"params", "params [--json] INPUT                 every parameter set, the picture size and frame rate",
     RunNalParams},
    {"pts",
     "pts [--json] [--rate FPS] INPUT       presentation times from picture order counts beside the file's",
     RunNalPts},
    {"convert", "convert [--rate FPS] INPUT OUTPUT     length prefixes <-> Annex B, by OUTPUT's extension",
     RunNalConvert},
};

namespace {

void PrintOverview(std::ostream& out) {
    out << "usage: tessellix nal SUBCOMMAND [-h|--help] [-v|--verbose] [--] ...\n"
           "H.264/HEVC bitstream inspection of an MP4/MOV/MKV file or a raw Annex B stream.\n"
           "INPUT - reads standard input, up to --max-input-bytes N (default "
        << Tool::DefaultMaxInputBytes()
        << ").\n"
           "subcommands:\n";
    for (const NalSubcommand& subcommand : NalSubcommands) {
        out << "  " << subcommand.usage << "\n";
    }
    out << Tool::kExitStatusHelp;
}

// --verbose anywhere before "--", or TESSELLIX_VERBOSE: call stacks below a failure.
bool WantsVerbose(const std::vector<std::string>& args) {
    // Runs before any option parsing, because library logging is set up before the subcommand
    // starts. Words after "--" are file names, so `-- -v` does not turn it on.
    for (const std::string& word : args) {
        if (word == "--") {
            break;
        }
        if (word == "--verbose" || word == "-v") {
            return true;
        }
    }
    return Tool::VerboseFromEnvironment();
}

// "tessellix: FILE: what went wrong", the file named once.
std::string FailureText(const std::exception& failure) {
    const std::string& input = NalArguments::CurrentInput();
    // No input is remembered when the failure came before the file arguments were accepted; the
    // line then names no file.
    return input.empty() ? System::FailureLine(failure)
                         : System::FileFailure(input, failure, NalArguments::CurrentInputPath()).what();
}

}  // namespace

int RunNalCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        PrintOverview(err);
        return 2;
    }
    if (args.front() == "--help" || args.front() == "-h") {
        PrintOverview(out);
        return 0;
    }
    const bool verbose = WantsVerbose(args);
    System::ConfigureLibraryLogging(verbose);
    for (const NalSubcommand& subcommand : NalSubcommands) {
        if (args.front() != subcommand.name) {
            continue;
        }
        // An earlier call on this thread may have left a name. NalArguments clears it only after
        // its option layer has taken the words, so a failure before that would otherwise be
        // reported against the earlier file.
        NalArguments::ForgetCurrentInput();
        try {
            return subcommand.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
        } catch (const Tool::UsageError& failure) {
            out.flush();
            err << "tessellix nal " << subcommand.name << ": " << failure.what() << " (see tessellix nal "
                << subcommand.name << " --help)\n";
            return Tool::kExitUsage;
        } catch (const std::exception& failure) {
            // Results written so far go out first, so that they precede the message when both
            // streams end in the same place.
            out.flush();
            err << "tessellix: " << FailureText(failure) << "\n";
            if (verbose) {
                err << System::FailureDetails(failure);
            }
            return Tool::kExitFailure;
        }
    }
    err << "tessellix nal: unknown subcommand " << args.front() << "\n";
    PrintOverview(err);
    return 2;
}

int RunNalCommand(const std::vector<std::string>& args) {
    return RunNalCommand(args, std::cout, std::cerr);
}

}  // namespace Tessellix::Nal
