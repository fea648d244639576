// The grid decoder: decodes every tile of a packet with the host's tile decoder and composes the
// tiles, row by row from the top left, onto one black picture of the grid's full size.
//
// Beyond the plain algorithm:
// - Open refuses (returns false) a picture or tile width or height of 0 (a tile size is cut to its
//   low 32 bits first, so 2^32 counts as 0) and a column count that does not fit int32: such a
//   format describes no grid whose cells can be addressed, and no tile decoder is opened for it.
//   Without a tile decoder Open returns false too. A packet given to a decoder without a grid
//   (never opened, or its format refused) fails with Quillo::Exception instead of dividing by 0.
// - A packet fails with Quillo::Exception when no FFmpeg packet can be had for a tile ("Can't
//   create a packet for a tile"), when the input packet carries no FFmpeg packet to copy the
//   properties from ("Can't copy packet properties"), and when the effect factory gives no
//   blender ("Can't create the image blender effect"). The canvas and the tiles decoded so far
//   are dropped, and the packet is not counted.
// - Tiles are handed to the blender as they are: the host's blender cuts off what lies past the
//   canvas and refuses a tile whose pixel format is not the canvas's. A cell whose corner lies
//   beyond int range (a tile index far past the grid) is placed at the largest int, still outside
//   the canvas, instead of wrapping round onto it.
// - A tile is one coded picture: its slice segments (a new picture begins at a segment whose
//   first_slice_segment_in_pic_flag is set) go into one tile packet together, as camera files code
//   tiles in two to four segments. The payload of the input packet is only read; each slice unit is
//   copied once, with its own framing in front, into its tile packet.
// - The time counters of the statistics are not measured; they report 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/intrusive_ptr.hpp>
#include <boost/rational.hpp>

#include "Host/Effect.h"
#include "Host/Format.h"
#include "Host/Stream.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"
#include "Proc/Codecs/Tessellix/TessellixExport.h"

namespace Quillo::Proc::Codec {

class TessellixVideo : public DecoderInternalVideo {
public:
    // Whether `stream` carries a grid image: its format has both grid keys (values not looked at).
    TESSELLIX_API static bool IsGrid(const boost::intrusive_ptr<IStreamRaw>& stream);

    // The decoding stream of composed pictures around the host's tile decoder. `tileDecoder` is
    // emptied by the call whatever its outcome; failures are thrown.
    TESSELLIX_API static boost::intrusive_ptr<IStreamVideo> CreateDecoderVideoGridWrapper(
        const boost::intrusive_ptr<IStreamRaw>& stream, std::unique_ptr<DecoderInternalVideo>& tileDecoder,
        const boost::intrusive_ptr<const IEffectFactory>& effectFactory);

    TessellixVideo(std::unique_ptr<DecoderInternalVideo>& tileDecoder,
                   const boost::intrusive_ptr<const IEffectFactory>& effectFactory);
    ~TessellixVideo() override;

    bool Open(const boost::intrusive_ptr<const Conf::IFormatCodecVideo>& format) override;
    void FillOutputFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo>& format) override;
    void SetStartPosition(int64_t position) override;
    void Reset() override;
    std::string GetName() override;
    void AddStatistic(Core::Property& node) override;
    boost::intrusive_ptr<IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const IDataPacket>& packet) override;
    boost::rational<int64_t> GetFrameRate() override;

private:
    void AddTile(boost::intrusive_ptr<IDataVideo>& canvas, const boost::intrusive_ptr<IDataVideo>& tile,
                 int tileIndex);

    std::unique_ptr<DecoderInternalVideo> m_tileDecoder;
    boost::intrusive_ptr<const IEffectFactory> m_effectFactory;
    boost::intrusive_ptr<IEffect> m_blender;
    boost::intrusive_ptr<const Conf::IFormatCodecVideo> m_format;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_tileWidth = 0;
    uint32_t m_tileHeight = 0;
    int32_t m_columns = 0;
    std::size_t m_naluLengthSize = 0;
    uint64_t m_processedCount = 0;
    int64_t m_allTime = 0;
    int64_t m_addTileTime = 0;
};

}  // namespace Quillo::Proc::Codec
