// Data objects for stream and decoder tests: pictures and packets that carry only their timing
// and a content tag, so that tests can follow which picture went where.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "Host/Media.h"
#include "Host/RefCount.h"
#include "Host/Video.h"

namespace Tessellix::Test {

class FakePicture final : public Quillo::Proc::IDataVideo {
public:
    FakePicture(int64_t time, int64_t duration, int content)
        : m_time(time), m_duration(duration), m_content(content) {}

    static boost::intrusive_ptr<FakePicture> Make(int64_t time, int64_t duration, int content = 0) {
        return new FakePicture(time, duration, content);
    }

    int64_t GetDuration() const override { return m_duration; }
    void SetDuration(int64_t duration) override { m_duration = duration; }
    int64_t GetTime() const override { return m_time; }
    void SetTime(int64_t time) override { m_time = time; }

    // The copy keeps the content tag and remembers its original and the flag it was made with.
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> Clone(bool shareBuffers) const override {
        boost::intrusive_ptr<FakePicture> copy = Make(m_time, m_duration, m_content);
        copy->m_clonedFrom = this;
        copy->m_cloneSharesBuffers = shareBuffers;
        return copy;
    }
    void Fill(const Quillo::Color& /*color*/) override { ++m_fillCount; }

    Quillo::PixFmt GetPixelFormat() const override { return AV_PIX_FMT_YUV420P; }
    const Quillo::FrameInfo& GetFrameInfo() const override { return m_info; }
    const AVFrame* GetAVFrame() const override { return nullptr; }
    int GetPlaneCount() const override { return 0; }
    const uint8_t* GetPlaneData(int /*plane*/) const override { return nullptr; }
    uint8_t* GetWritablePlaneData(int /*plane*/) override { return nullptr; }
    int GetLineSize(int /*plane*/) const override { return 0; }
    int GetPlaneWidth(int /*plane*/) const override { return 0; }
    int GetPlaneHeight(int /*plane*/) const override { return 0; }
    int GetBytesPerSample() const override { return 1; }
    int GetBitDepth() const override { return 8; }

    int GetContent() const { return m_content; }
    // The picture this one was cloned from (null for an original); compare addresses only.
    const FakePicture* GetClonedFrom() const { return m_clonedFrom; }
    bool CloneSharesBuffers() const { return m_cloneSharesBuffers; }
    int GetFillCount() const { return m_fillCount; }

private:
    int64_t m_time;
    int64_t m_duration;
    int m_content;
    const FakePicture* m_clonedFrom = nullptr;
    bool m_cloneSharesBuffers = false;
    int m_fillCount = 0;
    Quillo::FrameInfo m_info;

    QUILLO_IMPLEMENT_REFCOUNT
};

// The content tag of a picture that the tests made, -1 for any other picture.
inline int ContentOf(const boost::intrusive_ptr<Quillo::Proc::IDataVideo>& picture) {
    const auto* fake = dynamic_cast<const FakePicture*>(picture.get());
    return fake ? fake->GetContent() : -1;
}

class FakePacket final : public Quillo::Proc::IDataPacket {
public:
    FakePacket(int64_t time, int64_t duration, Quillo::Proc::MediaType mediaType)
        : m_time(time), m_duration(duration), m_mediaType(mediaType) {}

    static boost::intrusive_ptr<FakePacket> Make(
        int64_t time, int64_t duration = 40000,
        Quillo::Proc::MediaType mediaType = Quillo::Proc::MEDIA_TYPE_VIDEO) {
        return new FakePacket(time, duration, mediaType);
    }

    int64_t GetDuration() const override { return m_duration; }
    void SetDuration(int64_t duration) override { m_duration = duration; }
    int64_t GetTime() const override { return m_time; }
    void SetTime(int64_t time) override { m_time = time; }
    int64_t GetSecondTimestamp() const override { return m_time; }
    bool IsKeyFrame() const override { return true; }
    int GetPayloadSize() const override { return 0; }
    const AVPacket* GetAVPacket() const override { return nullptr; }
    boost::intrusive_ptr<Quillo::IBlob> GetBlob() const override { return nullptr; }
    Quillo::Proc::MediaType GetMediaType() const override { return m_mediaType; }

private:
    int64_t m_time;
    int64_t m_duration;
    Quillo::Proc::MediaType m_mediaType;

    QUILLO_IMPLEMENT_REFCOUNT
};

}  // namespace Tessellix::Test
