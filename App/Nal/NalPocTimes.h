// Presentation times of a stream's packets restored from their picture order counts, in the
// stream's time base, with the frame rate and reorder delay they rest on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "App/Nal/NalInput.h"
#include "Proc/CodecParsers/PictureOrder.h"

namespace Tessellix::Nal {

struct PocTimes {
    // Per packet in decode order, in the stream's time base; AV_NOPTS_VALUE where there is none
    // (a packet without a picture, a picture that is never output).
    std::vector<int64_t> dts;
    std::vector<int64_t> pts;
    std::vector<Quillo::Proc::CodecParsers::PacketPictureOrder> orders;
    // Per packet; empty where all is well.
    std::vector<std::string> warnings;
    uint32_t reorder = 0;
    // Frames per second and where it came from: "--rate", "container", "VUI" or "packet durations".
    AVRational frameRate{0, 1};
    std::string rateSource;
};

// The decode times are the file's where it gives them for every packet; a raw stream gets decode
// times one frame apart from the frame rate (the --rate given, else the VUI's), or from the packet
// durations when neither gives one, starting the reorder delay before 0. Throws NalError naming the
// packet whose slice header or parameter set cannot be read.
PocTimes RestorePocTimes(const NalStream& stream, const std::optional<AVRational>& rate);

// Whether every packet carries the file's decode time (true for no packets).
bool AllHaveDecodeTimes(const NalStream& stream);

// "25/1", "30000/1001".
std::string RateText(AVRational rate);

}  // namespace Tessellix::Nal
