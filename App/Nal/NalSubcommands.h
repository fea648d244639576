// The nal subcommands. Each takes the words after its name, writes its results to `out` and
// throws NalError (or the toolkit's exceptions) on failure; `err` takes --stats figures.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Tessellix::Nal {

struct NalSubcommand {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

int RunNalDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunNalParams(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunNalPts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunNalConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const std::vector<NalSubcommand> NalSubcommands;

}  // namespace Tessellix::Nal
