// The host's tile decoder: decodes one HEVC picture per packet with libavcodec's hevc decoder.
//
// It is built for grid images, whose tiles come one at a time and are each wanted at once: the
// codec runs on the calling thread without frame threads and in low-delay mode, so that a packet
// gives out its picture from the same DecodeInternal call. A null packet drains what the codec
// still holds, one picture per call; once it is drained the codec is flushed and takes packets
// again, so "decode, and if nothing came ask once more with a null packet" works whatever the
// codec's delay. A packet that arrives while a drain is unfinished ends the drain: the pictures
// the drain had not yet given out are dropped. Every packet is one tile, so a drain that ends while
// a packet the codec took has given no picture (the codec skipped its data, as it does for a unit
// with a broken header) fails with Quillo::Exception instead of leaving a hole in the grid.
//
// Pictures reference the codec's frame buffers (nothing is copied) and carry their packet's time
// and duration. A failure to decode, a picture that the codec marks as damaged and a picture of
// another size than the format declared are thrown as Quillo::Exception; nothing half-decoded or
// left over from an earlier packet is handed out.
//
// The pixel format is the codec's own, known from the parameter sets of the extradata once the
// codec is open (full-range 8-bit 4:2:0 is yuvj420p); the colour description comes from the same
// place. A format whose extradata gives the codec no usable pixel format is refused by Open.
//
// GetFrameRate is the format's frame rate as it is; a still image usually has none (0/1), and the
// picture given out last then keeps its packet's duration (DecoderInternalVideo::Decode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/intrusive_ptr.hpp>
#include <boost/rational.hpp>

#include "Host/FFmpegOwners.h"
#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/Video.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
}

namespace Tessellix::TileDecoder {

class HevcTileDecoderFF : public Quillo::Proc::Codec::DecoderInternalVideo {
public:
    HevcTileDecoderFF();
    ~HevcTileDecoderFF() override;

    // False when the format is not HEVC, has no extradata or no picture size, or the codec does
    // not open from it.
    bool Open(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format) override;
    void FillOutputFormat(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) override;
    void Reset() override;
    std::string GetName() override;
    void AddStatistic(Quillo::Core::Property& node) override;
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) override;
    boost::rational<int64_t> GetFrameRate() override;

private:
    void SendPacket(const Quillo::Proc::IDataPacket& packet);
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> Drain();
    // The next picture of the codec, null when it has none ready (or, draining, none left).
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> ReceivePicture();
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> WrapFrame();

    Quillo::AVCodecContextPtr m_context;
    Quillo::AVFramePtr m_frame;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    boost::rational<int64_t> m_frameRate{0, 1};
    bool m_draining = false;
    // Packets the codec took whose picture has not come out (or failed) yet.
    uint64_t m_awaitedPictures = 0;
    uint64_t m_decodedTiles = 0;
};

}  // namespace Tessellix::TileDecoder
