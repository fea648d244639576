// `tessellix nal`: H.264/HEVC bitstream inspection and framing conversion of a container file or
// a raw Annex B stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Tessellix::Nal {

// args are the words after "nal". Results go to `out`, failures and --stats figures to `err`.
// Returns the process exit status: 0 on success only.
int RunNalCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same on standard output and standard error.
int RunNalCommand(const std::vector<std::string>& args);

}  // namespace Tessellix::Nal
