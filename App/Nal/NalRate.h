// The --rate option of the nal subcommands that restore times: frames per second as an integer
// ("25"), a fraction ("30000/1001") or a decimal ("29.97").
#pragma once

#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "App/Nal/NalArguments.h"

namespace Tessellix::Nal {

// Throws Tool::UsageError for a rate that is not a positive number of at most 1000 frames per second.
AVRational ParseFrameRate(const std::string& text);
// The --rate of the command line, when given.
std::optional<AVRational> GetRateOption(const NalArguments& arguments);

}  // namespace Tessellix::Nal
