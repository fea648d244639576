// Grid detection, the grid decoder's life cycle and the operations it hands on to the tile decoder.
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

#include <utility>

namespace Quillo::Proc::Codec {

bool TessellixVideo::IsGrid(const boost::intrusive_ptr<IStreamRaw>& stream) {
    boost::intrusive_ptr<const Conf::IFormatCodec> format = stream->GetFormatCodec();
    const Core::Property properties = format->GetProperties();
    format.reset();
    return properties.ChildExists(Conf::IFormatCodecVideo::TAG_HEIF_GRID_WIDTH) &&
           properties.ChildExists(Conf::IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT);
}

TessellixVideo::TessellixVideo(std::unique_ptr<DecoderInternalVideo>& tileDecoder,
                               const boost::intrusive_ptr<const IEffectFactory>& effectFactory)
    : m_tileDecoder(std::move(tileDecoder)), m_effectFactory(effectFactory) {}

// The members go in reverse declaration order: the format, the blender, the effect factory, then
// the tile decoder; the base releases the pending picture last.
TessellixVideo::~TessellixVideo() = default;

void TessellixVideo::SetStartPosition(int64_t /*position*/) {
    // A grid image is one still picture: there is nothing to restart, and the pending picture stays.
}

void TessellixVideo::Reset() {
    m_blender.reset();
    m_tileDecoder->Reset();
    DecoderInternalVideo::Reset();
}

std::string TessellixVideo::GetName() {
    return m_tileDecoder->GetName();
}

void TessellixVideo::AddStatistic(Core::Property& node) {
    node.SetChild("Tessellix: m_processedCount", static_cast<int>(static_cast<uint32_t>(m_processedCount)));
    node.SetChild("Tessellix: m_allTime", static_cast<double>(m_allTime) / 1000000.0);
    node.SetChild("Tessellix: m_addTileTime", static_cast<double>(m_addTileTime) / 1000000.0);
    m_tileDecoder->AddStatistic(node);
}

boost::rational<int64_t> TessellixVideo::GetFrameRate() {
    return m_format->GetFrameRate();
}

}  // namespace Quillo::Proc::Codec
