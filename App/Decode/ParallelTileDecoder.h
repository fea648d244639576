// The host's tile decoder for grid images, decoding ahead on several threads.
//
// The grid decoder drives one tile decoder, tile after tile. The host, which built the packet,
// knows every tile before the first is asked for, so workers (each with its own HevcTileDecoderFF)
// decode the packet's tiles (each one coded picture: its slice segments) ahead in packet order, at most a
// window of tiles beyond the one the grid decoder is at. DecodeInternal hands out the picture of the tile
// that it is given once a worker has it. A tile packet whose bytes are not those of the next expected tile is
// decoded on the spot by a decoder of its own, so the result never depends on the look-ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Media.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"

namespace Tessellix::Decode {

class ParallelTileDecoder : public Quillo::Proc::Codec::DecoderInternalVideo {
public:
    // `packet`: the grid's packet (kept alive here); `lengthSize`: width of its NAL length prefixes.
    ParallelTileDecoder(boost::intrusive_ptr<const Quillo::Proc::IDataPacket> packet, std::size_t lengthSize,
                        unsigned threads);
    ~ParallelTileDecoder() override;

    bool Open(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format) override;
    void FillOutputFormat(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) override;
    void Reset() override;
    std::string GetName() override;
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) override;
    boost::rational<int64_t> GetFrameRate() override;

private:
    struct Slot {
        bool ready = false;
        boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture;
        std::exception_ptr failure;
    };

    void Work(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format);
    bool IsNextExpected(const Quillo::Proc::IDataPacket& packet) const;
    void Stop();

    boost::intrusive_ptr<const Quillo::Proc::IDataPacket> m_packet;
    // Per tile, in packet order: (first byte of the length prefix, size with the prefix) of each of
    // its slice units, as the grid decoder puts them one after the other into the tile's packet.
    std::vector<std::vector<std::pair<const uint8_t*, std::size_t>>> m_tiles;
    unsigned m_threadCount;
    TileDecoder::HevcTileDecoderFF m_direct;
    std::vector<std::thread> m_workers;

    std::mutex m_lock;
    // Apart, so that a finished tile wakes the grid decoder only when it is the one it waits for,
    // and a tile handed out wakes one worker, not every worker each time.
    std::condition_variable m_tileReady;    // the tile at m_consumed (or the last worker's exit)
    std::condition_variable m_windowMoved;  // m_consumed advanced, or stopping
    std::vector<Slot> m_slots;
    std::size_t m_claimed = 0;   // next tile a worker takes
    std::size_t m_consumed = 0;  // next tile handed out
    unsigned m_liveWorkers = 0;  // workers whose decoder opened (or that are still opening it)
    bool m_stopping = false;
    bool m_lastWasDirect = false;
};

}  // namespace Tessellix::Decode
