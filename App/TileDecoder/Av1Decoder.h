// The host's AV1 decoder: one still picture from the coded data of one AV1 image item, with dav1d.
//
// dav1d is called directly rather than through libavcodec's wrapper: its settings choose the
// operating point and the layers shown, bound the frame size before anything is allocated and give
// its messages to a logger of ours, which the wrapper does not pass through; and both routes load
// the same libraries (libavcodec links dav1d). Each picture is decoded from a flushed decoder, so
// no state of one item carries over to the next; its threads are the caller's share of the CPUs.
//
// Pictures reference dav1d's own buffers (nothing is copied) and are described as the sequence
// header codes them: the pixel format from its depth and chroma layout (planar GBR for 4:4:4 with
// the identity matrix, as other readers decode it), the range, primaries, transfer, matrix and
// chroma position in the FrameInfo. Failures are thrown as Av1DecodeError with dav1d's own message; a
// libdav1d with a known fault is kept off the code that has it, or the data it faults on refused before it
// sees it (Dav1dKnownFaults.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "Host/Video.h"

namespace Tessellix::TileDecoder {

class Av1DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Av1DecoderSettings {
    unsigned threads = 1;
    unsigned operatingPoint = 0;  // 0 to 31
    // Pictures of more pixels are refused by the decoder before it allocates them; 0: no limit.
    uint64_t maxPixels = 0;
};

// The format and colour description of the pictures that an AV1 sequence header codes, as the
// decoder's pictures carry them (the size is left 0).
struct Av1PictureFormat {
    Quillo::PixFmt pixelFormat = AV_PIX_FMT_NONE;
    Quillo::FrameInfo info;
};

// The format that the first sequence header in `data` (OBUs) gives its pictures; throws
// Av1DecodeError when the data holds none.
Av1PictureFormat ReadAv1PictureFormat(const uint8_t* data, std::size_t size);

class Av1Decoder {
public:
    // Throws Av1DecodeError when dav1d does not open with the settings.
    explicit Av1Decoder(const Av1DecoderSettings& settings);
    ~Av1Decoder();
    Av1Decoder(const Av1Decoder&) = delete;
    Av1Decoder& operator=(const Av1Decoder&) = delete;

    // The first picture that `data` (OBUs: one temporal unit, or the first of several) shows, the
    // configuration's `configObus` given to the decoder before it. Throws Av1DecodeError when it
    // shows none or cannot be decoded.
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> Decode(const uint8_t* configObus, std::size_t configSize,
                                                          const uint8_t* data, std::size_t size);

    static std::string Version();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace Tessellix::TileDecoder
