// A key packet whose payload comes without an FFmpeg packet behind it, as a host may hand one
// over: there are no packet properties to copy from it.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/intrusive_ptr.hpp>

#include "Host/Media.h"
#include "Host/RefCount.h"

namespace Tessellix::Test {

class PacketWithoutAVPacket final : public Quillo::Proc::IDataPacket {
public:
    explicit PacketWithoutAVPacket(boost::intrusive_ptr<Quillo::Proc::IDataPacket> inner)
        : m_inner(std::move(inner)) {}
    int64_t GetDuration() const override { return m_inner->GetDuration(); }
    void SetDuration(int64_t duration) override { m_inner->SetDuration(duration); }
    int64_t GetTime() const override { return m_inner->GetTime(); }
    void SetTime(int64_t time) override { m_inner->SetTime(time); }
    int64_t GetSecondTimestamp() const override { return m_inner->GetSecondTimestamp(); }
    bool IsKeyFrame() const override { return true; }
    int GetPayloadSize() const override { return m_inner->GetPayloadSize(); }
    const AVPacket* GetAVPacket() const override { return nullptr; }
    boost::intrusive_ptr<Quillo::IBlob> GetBlob() const override { return m_inner->GetBlob(); }
    Quillo::Proc::MediaType GetMediaType() const override { return Quillo::Proc::MEDIA_TYPE_VIDEO; }

private:
    boost::intrusive_ptr<Quillo::Proc::IDataPacket> m_inner;

    QUILLO_IMPLEMENT_REFCOUNT
};

}  // namespace Tessellix::Test
