// Streams of data objects and the visitors that walk a chain of streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/RefCount.h"
#include "Host/Video.h"

namespace Quillo::Proc {

class IStreamVisitor;

// A stream of timed data objects. Control operations (GetDuration, Seek, Prefetch, GetStatistic,
// Stop, Reset, Accept) travel from a stream to its parent.
class IStream : public virtual IRefCountable {
public:
    virtual void Start() = 0;
    virtual Core::Property GetProperties() = 0;
    // The stream's duration in microseconds, NO_TIME when unknown.
    virtual int64_t GetDuration() = 0;
    // The time of the next data object, NO_TIME when unknown.
    virtual int64_t GetPosition() = 0;
    // The next data object, null at the end.
    virtual boost::intrusive_ptr<IData> GetData() = 0;
    // `initiator` is the stream that started the seek, null for the first stream of the chain.
    virtual void Seek(int64_t position, const boost::intrusive_ptr<IStream>& initiator) = 0;
    virtual void Prefetch() = 0;
    virtual bool Prebuffer() = 0;
    virtual boost::intrusive_ptr<const Conf::IFormatCodec> GetFormatCodecBase() = 0;
    virtual Core::Property GetStatistic() = 0;
    virtual void Stop() = 0;
    virtual bool IsStopped() = 0;
    virtual void Reset() = 0;
    virtual void Accept(IStreamVisitor* visitor) = 0;

protected:
    IStream() = default;
    ~IStream() override = default;
};

// A stream of coded packets.
class IStreamRaw : public virtual IStream {
public:
    // The next packet, null at the end.
    virtual boost::intrusive_ptr<IDataPacket> GetDataPacket() = 0;
    virtual MediaType GetMediaType() = 0;
    virtual boost::intrusive_ptr<const Conf::IFormatCodec> GetFormatCodec() = 0;

    boost::intrusive_ptr<const Conf::IFormatCodec> GetFormatCodecBase() override { return GetFormatCodec(); }
    boost::intrusive_ptr<IData> GetData() override { return GetDataPacket(); }

protected:
    IStreamRaw() = default;
    ~IStreamRaw() override = default;
};

// A stream of decoded pictures.
class IStreamVideo : public virtual IStream {
public:
    virtual boost::intrusive_ptr<IDataVideo> GetDataVideo() = 0;
    virtual boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() = 0;

    boost::intrusive_ptr<const Conf::IFormatCodec> GetFormatCodecBase() override { return GetFormatCodec(); }

protected:
    IStreamVideo() = default;
    ~IStreamVideo() override = default;
};

// Walks a chain of streams from the consumer's end to the source; each stream adds its entry.
class IStreamVisitor {
public:
    enum Type : int { INFO_COLLECTOR = 0, FRAME_TYPE_COLLECTOR = 1 };

    virtual ~IStreamVisitor() = default;
    virtual int GetType() const = 0;
};

// Collects one information line per stream.
class InfoCollector : public IStreamVisitor {
public:
    int GetType() const override { return INFO_COLLECTOR; }
    std::vector<std::string> m_info;
};

// Collects frame-type values (32-bit integers) from the streams and decoders of a chain.
class FrameTypeCollector : public IStreamVisitor {
public:
    int GetType() const override { return FRAME_TYPE_COLLECTOR; }
    std::vector<int32_t> m_frameTypes;
};

}  // namespace Quillo::Proc
