/*
 * Turns times, FFmpeg error codes and exceptions into short text for messages and listings. The
 * functions share no state and can be called in any order.
 */
#include "App/Nal/NalText.h"

#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

#include "Host/Media.h"
#include "Proc/Errors/Exceptions.h"

namespace Tessellix::Nal {

std::string FormatSeconds(int64_t microseconds) {
    if (microseconds == Quillo::NO_TIME) {
        return "N/A";
    }
    // Negating as unsigned stays defined even for the lowest int64_t. The sign is printed
    // separately because -40000 has whole part 0, giving "-0.040000".
    const uint64_t magnitude =
        microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds) : static_cast<uint64_t>(microseconds);
    char text[32];
    std::snprintf(text, sizeof(text), "%s%" PRIu64 ".%06" PRIu64, microseconds < 0 ? "-" : "",
                  magnitude / 1000000, magnitude % 1000000);
    return text;
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

std::string FirstLine(const std::exception& failure) {
    return Quillo::Proc::MessageOf(failure);
}

}  // namespace Tessellix::Nal
