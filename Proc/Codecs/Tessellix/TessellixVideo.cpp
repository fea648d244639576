// Opening the grid decoder and composing the tiles of one packet. Both throw sites of the grid
// decoder live here, so that a failure names this source file.
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/Blob.h"
#include "Host/FFmpegOwners.h"
#include "Host/Media.h"
#include "Host/Video.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::Codec {

namespace {

using CodecParsers::NaluList;

// A cell's corner as the blender's int coordinate. A tile index past the grid can put a row far
// below any canvas; such a corner is pinned to the largest int, which still lies outside every
// canvas, instead of wrapping round onto it.
int CellCorner(int64_t cell, uint32_t tileSize) {
    const int64_t corner = cell * static_cast<int64_t>(tileSize);
    return corner > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                    : static_cast<int>(corner);
}

}  // namespace

bool TessellixVideo::Open(const boost::intrusive_ptr<const Conf::IFormatCodecVideo>& format) {
    m_format = format;
    m_width = format->GetWidth();
    m_height = format->GetHeight();
    const Core::Property properties = format->GetProperties();
    m_tileHeight =
        static_cast<uint32_t>(properties[Conf::IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT].GetInt64());
    m_tileWidth = static_cast<uint32_t>(properties[Conf::IFormatCodecVideo::TAG_HEIF_GRID_WIDTH].GetInt64());
    // An empty picture or tile has no grid; a column count past int32 cannot address its cells.
    m_columns = 0;
    if (m_width == 0 || m_height == 0 || m_tileWidth == 0 || m_tileHeight == 0) {
        return false;
    }
    const double columns = std::ceil(static_cast<double>(m_width) / static_cast<double>(m_tileWidth));
    if (columns > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    m_columns = static_cast<int32_t>(columns);

    const boost::intrusive_ptr<const IBlob> extradata = format->GetExtradata();
    if (!extradata) {
        QUILLO_THROW(Exception, "No extradata was found");
    }
    m_naluLengthSize = CodecParsers::GetHvccNALULengthSize(extradata->GetBytes(), extradata->GetSize());

    const boost::intrusive_ptr<Conf::IFormatCodecVideo> tileFormat = format->Clone();
    const unsigned int aspect = format->GetFrameAspectX();
    tileFormat->InitByPixelAspect(m_tileWidth, m_tileHeight, aspect, aspect);
    return m_tileDecoder && m_tileDecoder->Open(tileFormat);
}

void TessellixVideo::FillOutputFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo>& format) {
    format->InitByPixelAspect(m_tileWidth, m_tileHeight, 1, 1);
    m_tileDecoder->FillOutputFormat(format);
    format->InitByPixelAspect(m_width, m_height, 1, 1);
}

boost::intrusive_ptr<IDataVideo> TessellixVideo::DecodeInternal(
    const boost::intrusive_ptr<const IDataPacket>& packet) {
    if (!packet) {
        return nullptr;
    }
    if (m_columns <= 0) {
        QUILLO_THROW(Exception, "The grid decoder has no grid: it was not opened, or its format was refused");
    }

    // The payload is only read: each kept unit is copied once, straight into its tile packet.
    // A tile is one coded picture, which may be split into several slice segments; each goes to the
    // tile decoder in the framing of the packet.
    const auto [bytes, size] = CodecParsers::BlobView(packet->GetBlob());
    const std::vector<NaluList> tiles = CodecParsers::FramedPictures(bytes, size, m_naluLengthSize);

    boost::intrusive_ptr<Conf::IFormatCodecVideo> output = m_format->Clone();
    FillOutputFormat(output);
    boost::intrusive_ptr<IDataVideo> canvas =
        DataVideoFF::Create(output->GetPixelFormat(), output->GetFrameInfo(), nullptr);
    canvas->Fill(Color::Black(Color::Transparent));
    canvas->SetTime(packet->GetTime());
    canvas->SetDuration(packet->GetDuration());

    for (std::size_t i = 0; i < tiles.size(); ++i) {
        AVPacketPtr tilePacket(CreatePacket(CodecParsers::NalusSize(tiles[i])));
        if (!tilePacket) {
            QUILLO_THROW(Exception, "Can't create a packet for a tile");
        }
        const AVPacket* source = packet->GetAVPacket();
        if (source == nullptr || av_packet_copy_props(tilePacket.get(), source) != 0) {
            QUILLO_THROW(Exception, "Can't copy packet properties");
        }
        CodecParsers::CopyNalus(tiles[i], tilePacket->data);
        const boost::intrusive_ptr<const IDataPacket> tileData =
            DataPacketFF::Create(tilePacket.release(), MEDIA_TYPE_VIDEO, packet->GetTime(),
                                 packet->GetSecondTimestamp(), packet->GetDuration());

        boost::intrusive_ptr<IDataVideo> tile = m_tileDecoder->DecodeInternal(tileData);
        if (!tile) {
            tile = m_tileDecoder->DecodeInternal(nullptr);
        }
        AddTile(canvas, tile, static_cast<int>(i));
    }
    if (!tiles.empty()) {
        ++m_processedCount;
    }
    return canvas;
}

void TessellixVideo::AddTile(boost::intrusive_ptr<IDataVideo>& canvas,
                             const boost::intrusive_ptr<IDataVideo>& tile, int tileIndex) {
    if (!tile) {
        return;
    }
    const int32_t row = tileIndex / m_columns;
    const int32_t column = tileIndex % m_columns;
    const int x = CellCorner(column, m_tileWidth);
    const int y = CellCorner(row, m_tileHeight);
    if (!m_blender) {
        m_blender =
            m_effectFactory->CreateEffect(SettingsEffectImageBlender::CLASS_ID, ImplNames::DEFAULT, nullptr);
        if (!m_blender) {
            QUILLO_THROW(Exception, "Can't create the image blender effect");
        }
    }
    m_blender->SetSettings(SettingsEffectImageBlender(x, y, 255, BLEND_ALPHA_NONE));
    m_blender->Apply(canvas, tile);
}

}  // namespace Quillo::Proc::Codec
