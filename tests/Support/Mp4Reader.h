// Reads the video stream of a container file (MP4, or a raw H.264/HEVC stream) with libavformat:
// its codec, extradata and every packet in file order, for tests that compare the toolkit with
// real data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Media.h"

namespace Tessellix::Test {

struct ContainerPacket {
    // Microseconds; Quillo::NO_TIME when the container gives none.
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;
    std::vector<unsigned char> bytes;
};

struct ContainerVideoStream {
    // FFmpeg's codec name ("h264", "hevc"), which is also the host's codec identifier.
    std::string codecId;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> extradata;
    std::vector<ContainerPacket> packets;
};

// The best video stream of the file. Throws std::runtime_error naming the file and the step that
// failed.
ContainerVideoStream ReadContainerVideoStream(const std::string& path);

// A host packet holding a copy of the bytes, with the packet's times and key flag (time is its
// pts, second timestamp its dts).
boost::intrusive_ptr<Quillo::Proc::IDataPacket> ToDataPacket(const ContainerPacket& packet);

}  // namespace Tessellix::Test
