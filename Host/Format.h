// Format descriptions of coded and decoded streams.
#pragma once

#include <cstdint>
#include <string>

#include <boost/rational.hpp>

#include "Host/Blob.h"
#include "Host/HostExport.h"
#include "Host/Property.h"
#include "Host/RefCount.h"
#include "Host/Video.h"

namespace Quillo::Conf {

// A stream's format: its tag tree, the codec identifier and the codec's extradata.
class IFormatCodec : public virtual IRefCountable {
public:
    QUILLO_HOST_API static const std::string CODEC_ID_NONE;

    // A copy of the tag tree.
    virtual Core::Property GetProperties() const = 0;
    // The tag tree itself, for the one who builds the format.
    virtual Core::Property& GetPropertiesRef() = 0;
    // The extradata, null when absent.
    virtual boost::intrusive_ptr<const IBlob> GetExtradata() const = 0;
    virtual void SetExtradata(const boost::intrusive_ptr<const IBlob>& extradata) = 0;

    // The codec identifier, CODEC_ID_NONE when none is set.
    virtual std::string GetCodecID() const = 0;
    virtual bool ExistsCodecID() const = 0;
    virtual void SetCodecID(const std::string& codecId) = 0;

    virtual bool IsLossless() const = 0;
    virtual void SetLossless(bool lossless) = 0;
};

// A video format: picture geometry, pixel format and frame rate besides the codec description.
class IFormatCodecVideo : public virtual IFormatCodec {
public:
    // FFmpeg's codec names: "h264" and "hevc" (CODEC_ID_NONE is the empty string).
    QUILLO_HOST_API static const std::string CODEC_ID_H264;
    QUILLO_HOST_API static const std::string CODEC_ID_HEVC;
    // Keys of the tile width and height (64-bit integers) of a grid image's format:
    // "HeifGridWidth" and "HeifGridHeight".
    QUILLO_HOST_API static const std::string TAG_HEIF_GRID_WIDTH;
    QUILLO_HOST_API static const std::string TAG_HEIF_GRID_HEIGHT;

    // A new, empty video format (no codec, no extradata, size 0 x 0, frame rate 0/1).
    QUILLO_HOST_API static boost::intrusive_ptr<IFormatCodecVideo> Create();

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual unsigned int GetFrameAspectX() const = 0;
    virtual unsigned int GetFrameAspectY() const = 0;
    // Sets the picture size and the pixel aspect (aspectX : aspectY; a 0 term is stored as 1).
    virtual void InitByPixelAspect(unsigned int width, unsigned int height, unsigned int aspectX,
                                   unsigned int aspectY) = 0;

    // The geometry and colour description of the pictures; its size and aspect are those above.
    virtual FrameInfo GetFrameInfo() const = 0;
    // Sets everything of the frame info, size and aspect included (a 0 aspect term is stored as 1).
    virtual void SetFrameInfo(const FrameInfo& info) = 0;

    virtual PixFmt GetPixelFormat() const = 0;
    virtual void SetPixelFormat(PixFmt format) = 0;

    virtual boost::rational<int64_t> GetFrameRate() const = 0;
    virtual void SetFrameRate(const boost::rational<int64_t>& rate) = 0;

    // A deep copy: a new format object with the same content (the extradata blob is shared, it is
    // never written through a format).
    virtual boost::intrusive_ptr<IFormatCodecVideo> Clone() const = 0;
};

}  // namespace Quillo::Conf
