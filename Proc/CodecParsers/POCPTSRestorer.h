// Restores presentation times of H.264 and HEVC packets that arrive in decode order from their
// picture order counts (POCTimeline), beside the slice-type restorer H264PTSRestorer. Times are
// microseconds; packets leave in the order in which they came, each once the decoder model has
// output its picture, with the decode time given (or extrapolated) and the restored presentation
// time (NO_TIME for a packet that is never output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264PTSRestorer.h"
#include "Proc/CodecParsers/POCTimeline.h"
#include "Proc/CodecParsers/PictureOrder.h"

namespace Quillo::Proc::CodecParsers {

// One thread at a time.
class QUILLO_CODECPARSERS_API POCPTSRestorer final : public IPTSRestorer {
public:
    // `extradata` (avcC/hvcC record or Annex B parameter sets) may be null when the packets carry
    // their parameter sets. `frameDuration` in microseconds; 0 takes the VUI's frame rate, else the
    // first packet's duration. A slice header that cannot be read fails AddPacket with
    // Quillo::Exception.
    POCPTSRestorer(PictureOrderCodec codec, const boost::intrusive_ptr<const IBlob>& extradata,
                   bool lengthPrefixed, std::size_t lengthSize, int64_t frameDuration = 0);
    ~POCPTSRestorer() override;

    void AddPacket(const boost::intrusive_ptr<IDataPacket>& packet) override;
    TimedPacket GetPacket() override;
    void Clear() override;

private:
    void Start(const IDataPacket& first);
    void Collect();

    PictureOrderCodec m_codec;
    boost::intrusive_ptr<const IBlob> m_extradata;
    std::size_t m_lengthSize;
    int64_t m_frameDuration;
    std::unique_ptr<IPictureOrderReader> m_reader;
    std::unique_ptr<POCTimeline> m_timeline;
    std::deque<boost::intrusive_ptr<IDataPacket>> m_pending;
    std::deque<TimedPacket> m_ready;
};

}  // namespace Quillo::Proc::CodecParsers
