// The host's decoder of JPEG-coded image items ('jpeg': a whole JPEG stream as the item's data),
// with libjpeg-turbo, into a picture of the decoders' kind: YCbCr as 4:4:4 planes (libjpeg's own
// upsampling of subsampled chroma, as its RGB output uses), grey as one plane, Adobe RGB streams as
// planar GBR; 8 bits, full range, BT.601 colours as JFIF defines them. Lost or damaged data fails
// the decode (libjpeg would only warn and paint the rest grey); CMYK is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <boost/intrusive_ptr.hpp>

#include "Host/Video.h"

namespace Tessellix::TileDecoder {

class JpegDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JpegPictureFormat {
    Quillo::PixFmt pixelFormat = AV_PIX_FMT_NONE;
    Quillo::FrameInfo info;  // with the stream's size
};

// The format the stream's header gives its picture. Throws JpegDecodeError.
JpegPictureFormat ReadJpegPictureFormat(const uint8_t* data, std::size_t size);

// Pictures of more than `maxPixels` are refused before they are allocated (0: no limit). Throws
// JpegDecodeError with libjpeg's message.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeJpegPicture(const uint8_t* data, std::size_t size,
                                                                 uint64_t maxPixels);

}  // namespace Tessellix::TileDecoder
