// Text helpers shared by the nal subcommands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "App/Nal/NalError.h"

namespace Tessellix::Nal {

// Seconds with six decimals ("-0.040000"), or "N/A" for NO_TIME.
std::string FormatSeconds(int64_t microseconds);

// FFmpeg's text for an AVERROR code.
std::string AvErrorText(int error);

// The first line of an exception's text (the toolkit's logic errors append their call stack).
std::string FirstLine(const std::exception& failure);

// Runs `step`, naming packet `index` in the failure it throws.
template <class Step>
auto ForPacket(std::size_t index, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::exception& failure) {
        throw NalError("packet " + std::to_string(index) + ": " + FirstLine(failure));
    }
}

}  // namespace Tessellix::Nal
