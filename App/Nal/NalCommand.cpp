#include "App/Nal/NalCommand.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"

namespace Tessellix::Nal {

const std::vector<NalSubcommand> NalSubcommands = {
    {"dump", "dump [--stats] INPUT        one line per packet: times, key flag, NAL unit types", RunNalDump},
    {"params", "params [--json] INPUT       the parameter sets and the picture size and rate they give",
     RunNalParams},
    {"pts", "pts INPUT                   H.264: restored presentation times beside the file's", RunNalPts},
    {"convert", "convert INPUT OUTPUT        length prefixes <-> Annex B, by OUTPUT's extension",
     RunNalConvert},
};

namespace {

void PrintOverview(std::ostream& out) {
    out << "usage: tessellix nal SUBCOMMAND [--help] ...\n"
           "H.264/HEVC bitstream inspection of an MP4/MOV/MKV file or a raw Annex B stream.\n"
           "subcommands:\n";
    for (const NalSubcommand& subcommand : NalSubcommands) {
        out << "  " << subcommand.usage << "\n";
    }
}

}  // namespace

int RunNalCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        PrintOverview(err);
        return 2;
    }
    if (args.front() == "--help") {
        PrintOverview(out);
        return 0;
    }
    for (const NalSubcommand& subcommand : NalSubcommands) {
        if (args.front() != subcommand.name) {
            continue;
        }
        try {
            return subcommand.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
        } catch (const std::logic_error& failure) {
            out.flush();
            err << "tessellix nal " << subcommand.name << ": " << FirstLine(failure) << "\n";
            return 1;
        } catch (const std::exception& failure) {
            out.flush();
            err << "tessellix nal " << subcommand.name << ": " << failure.what() << "\n";
            return 1;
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
