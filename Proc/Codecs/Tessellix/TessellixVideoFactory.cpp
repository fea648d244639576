// The exported factory: the grid decoder around the host's tile decoder, inside a video stream decoder.
#include <utility>

#include "Proc/Codecs/CodecBase/StreamDecoderVideo.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

namespace Quillo::Proc::Codec {

boost::intrusive_ptr<IStreamVideo> TessellixVideo::CreateDecoderVideoGridWrapper(
    const boost::intrusive_ptr<IStreamRaw>& stream, std::unique_ptr<DecoderInternalVideo>& tileDecoder,
    const boost::intrusive_ptr<const IEffectFactory>& effectFactory) {
    // Taken first, so that the caller's pointer is empty however the rest ends.
    std::unique_ptr<DecoderInternalVideo> tile = std::move(tileDecoder);
    std::unique_ptr<DecoderInternalVideo> grid = std::make_unique<TessellixVideo>(tile, effectFactory);
    // Whatever Create leaves in `grid` (when it fails) goes with it, the tile decoder included.
    return StreamDecoderVideo::Create(stream, grid);
}

}  // namespace Quillo::Proc::Codec
