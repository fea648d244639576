#include "App/Decode/DecodeHeifFile.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

#include "App/Decode/GridComposer.h"
#include "App/Decode/ParallelTileDecoder.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifMetadata.h"
#include "App/Heif/HeifStream.h"
#include "App/System/Resources.h"
#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Effect.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

namespace Tessellix {
namespace {

using Quillo::Proc::IDataVideo;
using Quillo::Proc::Codec::DecoderInternalVideo;
using Quillo::Proc::Codec::TessellixVideo;

boost::intrusive_ptr<IDataVideo> DecodeGrid(const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream,
                                            const Heif::HeifImageInput& input, const Heif::CodedImage& image,
                                            unsigned threads, bool throughPlugin) {
    if (!throughPlugin) {
        try {
            return ComposeGrid(input, image, threads);
        } catch (const GridNeedsPlugin&) {
            // Grids the composer does not handle sample for sample go the plug-in's way.
        }
    }
    // Several tile decoders only pay off when there are several tiles.
    const unsigned workers = std::min<std::size_t>(threads, image.tiles.size());
    std::unique_ptr<DecoderInternalVideo> tileDecoder;
    if (workers > 1) {
        tileDecoder = std::make_unique<ParallelTileDecoder>(input.packet, input.lengthSize, workers);
    } else {
        tileDecoder = std::make_unique<App::HevcTileDecoderFF>();
    }
    const boost::intrusive_ptr<Quillo::Proc::IStreamVideo> pictures =
        TessellixVideo::CreateDecoderVideoGridWrapper(stream, tileDecoder,
                                                      Quillo::Proc::EffectFactoryFF::Create());
    return pictures->GetDataVideo();
}

// A single coded picture needs no composition: the tile decoder decodes it as it is.
boost::intrusive_ptr<IDataVideo> DecodeSingle(const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream) {
    App::HevcTileDecoderFF decoder;
    const auto format =
        boost::dynamic_pointer_cast<const Quillo::Conf::IFormatCodecVideo>(stream->GetFormatCodec());
    if (!format || !decoder.Open(format)) {
        throw Heif::HeifError("the HEVC decoder does not accept the image's configuration");
    }
    const boost::intrusive_ptr<Quillo::Proc::IDataPacket> packet = stream->GetDataPacket();
    boost::intrusive_ptr<IDataVideo> picture = decoder.DecodeInternal(packet);
    return picture ? picture : decoder.DecodeInternal(nullptr);
}

}  // namespace

DecodedImage DecodeHeifFile(const std::string& path, const DecodeOptions& options) {
    const Heif::HeifFile file(path, options.limits);
    const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
    const Heif::HeifImageInput input = Heif::ReadHeifImageInput(file, image);
    const boost::intrusive_ptr<Quillo::Proc::IStreamRaw> stream = Heif::CreateHeifImageStream(input);
    const unsigned threads = options.threads != 0 ? options.threads : System::AvailableCpus();

    DecodedImage decoded;
    try {
        decoded.picture = TessellixVideo::IsGrid(stream)
                              ? DecodeGrid(stream, input, image, threads, options.throughGridPlugin)
                              : DecodeSingle(stream);
    } catch (const Heif::HeifError& error) {
        file.Fail(error.what());
    } catch (const std::exception& error) {
        file.Fail(std::string("decoding failed: ") + error.what());
    }
    if (!decoded.picture) {
        file.Fail("the decoder gave no picture");
    }
    const Quillo::FrameInfo& info = decoded.picture->GetFrameInfo();
    if (info.width != image.width || info.height != image.height) {
        file.Fail("the decoded picture is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                  ", the file declares " + std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    decoded.colour = image.colour;
    decoded.transforms = image.transforms;
    decoded.metadata = Heif::ReadHeifMetadata(file, image.id);
    return decoded;
}

}  // namespace Tessellix
