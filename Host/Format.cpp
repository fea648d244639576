/*
 * Holds the description of a video codec's format: identifier, extradata, frame geometry, pixel
 * format, frame rate and free-form properties. Callers get an object from Create, fill it through
 * the setters and may duplicate it with Clone. The setters store what they are given without
 * checking it, except that zero aspect terms are replaced.
 */
#include "Host/Format.h"

namespace Quillo::Conf {

const std::string IFormatCodec::CODEC_ID_NONE = "";
// FFmpeg's codec names, so that an identifier can go to avcodec_find_decoder_by_name as it is.
const std::string IFormatCodecVideo::CODEC_ID_H264 = "h264";
const std::string IFormatCodecVideo::CODEC_ID_HEVC = "hevc";
const std::string IFormatCodecVideo::TAG_HEIF_GRID_WIDTH = "HeifGridWidth";
const std::string IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT = "HeifGridHeight";

namespace {

// Keeps a zero out of the aspect ratio, so that either term can serve as a divisor: 0:0 becomes
// 1:1, and 4:0 becomes 4:1.
unsigned int NonZero(unsigned int term) {
    return term == 0 ? 1 : term;
}

class FormatCodecVideo final : public IFormatCodecVideo {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    FormatCodecVideo() = default;

    // Returned by value, whereas GetPropertiesRef gives access to the member itself, so edits
    // meant to last go through the latter.
    Core::Property GetProperties() const override { return m_properties; }
    Core::Property& GetPropertiesRef() override { return m_properties; }
    boost::intrusive_ptr<const IBlob> GetExtradata() const override { return m_extradata; }
    // Stores a reference to the blob, not a copy of its bytes; clones refer to the same blob.
    void SetExtradata(const boost::intrusive_ptr<const IBlob>& extradata) override {
        m_extradata = extradata;
    }

    std::string GetCodecID() const override { return m_codecId; }
    bool ExistsCodecID() const override { return m_codecId != CODEC_ID_NONE; }
    void SetCodecID(const std::string& codecId) override { m_codecId = codecId; }

    bool IsLossless() const override { return m_lossless; }
    void SetLossless(bool lossless) override { m_lossless = lossless; }

    uint32_t GetWidth() const override { return m_info.width; }
    uint32_t GetHeight() const override { return m_info.height; }
    unsigned int GetFrameAspectX() const override { return m_info.aspectX; }
    unsigned int GetFrameAspectY() const override { return m_info.aspectY; }
    // Sets just these four fields; whatever else m_info holds stays as it was. SetFrameInfo
    // replaces the whole record.
    void InitByPixelAspect(unsigned int width, unsigned int height, unsigned int aspectX,
                           unsigned int aspectY) override {
        m_info.width = width;
        m_info.height = height;
        m_info.aspectX = NonZero(aspectX);
        m_info.aspectY = NonZero(aspectY);
    }

    FrameInfo GetFrameInfo() const override { return m_info; }
    void SetFrameInfo(const FrameInfo& info) override {
        m_info = info;
        m_info.aspectX = NonZero(info.aspectX);
        m_info.aspectY = NonZero(info.aspectY);
    }

    PixFmt GetPixelFormat() const override { return m_pixelFormat; }
    void SetPixelFormat(PixFmt format) override { m_pixelFormat = format; }

    boost::rational<int64_t> GetFrameRate() const override { return m_frameRate; }
    void SetFrameRate(const boost::rational<int64_t>& rate) override { m_frameRate = rate; }

    boost::intrusive_ptr<IFormatCodecVideo> Clone() const override { return new FormatCodecVideo(*this); }

private:
    // Copies everything but the reference count (a new object starts unreferenced).
    FormatCodecVideo(const FormatCodecVideo& other)
        : IRefCountable(),
          IFormatCodec(),
          IFormatCodecVideo(),
          m_properties(other.m_properties),
          m_extradata(other.m_extradata),
          m_codecId(other.m_codecId),
          m_lossless(other.m_lossless),
          m_info(other.m_info),
          m_pixelFormat(other.m_pixelFormat),
          m_frameRate(other.m_frameRate) {}
    ~FormatCodecVideo() override = default;

    // The copy constructor above lists these members by hand. One added here must be added there
    // too, or clones silently get its default value.
    Core::Property m_properties;
    boost::intrusive_ptr<const IBlob> m_extradata;
    // Starts as "none", so ExistsCodecID is false until SetCodecID gives another identifier;
    // setting CODEC_ID_NONE again clears it.
    std::string m_codecId = CODEC_ID_NONE;
    bool m_lossless = false;
    FrameInfo m_info;
    PixFmt m_pixelFormat = AV_PIX_FMT_NONE;
    // A rate of 0 until one is set, so check it before dividing by it.
    boost::rational<int64_t> m_frameRate{0, 1};
};

}  // namespace

boost::intrusive_ptr<IFormatCodecVideo> IFormatCodecVideo::Create() {
    return new FormatCodecVideo();
}

}  // namespace Quillo::Conf
