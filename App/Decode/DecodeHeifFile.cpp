#include "App/Decode/DecodeHeifFile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "App/Decode/ComposeOverlay.h"
#include "App/Decode/DecodeItemPictures.h"
#include "App/Decode/GridComposer.h"
#include "App/Decode/ParallelTileDecoder.h"
#include "App/Decode/PeakMemory.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifPicture.h"
#include "App/Heif/HeifStream.h"
#include "App/Heif/HevcSps.h"
#include "App/Image/YuvView.h"
#include "App/System/Resources.h"
#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Effect.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

namespace Tessellix::Decode {
namespace {

using Quillo::Proc::IDataVideo;
using Quillo::Proc::Codec::DecoderInternalVideo;
using Quillo::Proc::Codec::TessellixVideo;

boost::intrusive_ptr<IDataVideo> DecodeGrid(const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream,
                                            const Heif::HeifImageInput& input, const Heif::CodedImage& image,
                                            unsigned threads, bool throughPlugin,
                                            const WhileComposing& whileComposing) {
    if (!throughPlugin) {
        try {
            return ComposeGrid(input, image, threads, whileComposing);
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
        tileDecoder = std::make_unique<TileDecoder::HevcTileDecoderFF>();
    }
    const boost::intrusive_ptr<Quillo::Proc::IStreamVideo> pictures =
        TessellixVideo::CreateDecoderVideoGridWrapper(stream, tileDecoder,
                                                      Quillo::Proc::EffectFactoryFF::Create());
    return pictures->GetDataVideo();
}

// A single coded picture needs no composition: the tile decoder decodes it as it is.
boost::intrusive_ptr<IDataVideo> DecodeSingle(const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream) {
    TileDecoder::HevcTileDecoderFF decoder;
    const auto format =
        boost::dynamic_pointer_cast<const Quillo::Conf::IFormatCodecVideo>(stream->GetFormatCodec());
    if (!format || !decoder.Open(format)) {
        throw Heif::HeifError("the HEVC decoder does not accept the image's configuration");
    }
    const boost::intrusive_ptr<Quillo::Proc::IDataPacket> packet = stream->GetDataPacket();
    boost::intrusive_ptr<IDataVideo> picture = decoder.DecodeInternal(packet);
    return picture ? picture : decoder.DecodeInternal(nullptr);
}

// A new picture of `format` and `width` x `height` holding the top-left part of `planes` planes of
// `picture` (of the same depth).
boost::intrusive_ptr<IDataVideo> CopyPlanes(const IDataVideo& picture, AVPixelFormat format, int planes,
                                            uint32_t width, uint32_t height) {
    Quillo::FrameInfo info = picture.GetFrameInfo();
    if (Image::LayoutOf(picture.GetPixelFormat(), info.colorRange).fullRange) {
        info.colorRange = AVCOL_RANGE_JPEG;  // the YUVJ formats say so by their name alone
    }
    info.width = width;
    info.height = height;
    const boost::intrusive_ptr<IDataVideo> copy = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* target = copy->GetWritablePlaneData(plane);
        const std::size_t rowBytes = std::size_t(copy->GetPlaneWidth(plane)) * picture.GetBytesPerSample();
        for (int y = 0; y < copy->GetPlaneHeight(plane); ++y) {
            std::memcpy(target + std::ptrdiff_t(y) * copy->GetLineSize(plane),
                        picture.GetPlaneData(plane) + std::ptrdiff_t(y) * picture.GetLineSize(plane),
                        rowBytes);
        }
    }
    return copy;
}

// An auxiliary image is shown by its luma alone, at its own depth and range.
boost::intrusive_ptr<IDataVideo> LumaOnly(const IDataVideo& picture) {
    return CopyPlanes(picture, Image::GrayFormat(picture.GetBitDepth()), 1, picture.GetFrameInfo().width,
                      picture.GetFrameInfo().height);
}

// An HEVC image: a grid through the composer or the plug-in, a single picture through the tile
// decoder, at its coded size.
boost::intrusive_ptr<IDataVideo> DecodeHevc(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                            unsigned threads, bool throughPlugin,
                                            const WhileComposing& whileComposing) {
    const Heif::HeifImageInput input = Heif::ReadHeifImageInput(file, image);
    // A single picture coded larger than its 'ispe' is decoded whole, and cut by the caller.
    if (image.kind == Heif::CodedImage::Single) {
        const Heif::HevcSpsSummary& sps = image.sps;
        if (sps.error.empty() && sps.outputWidth >= image.width && sps.outputHeight >= image.height &&
            (sps.outputWidth != image.width || sps.outputHeight != image.height) &&
            uint64_t(sps.outputWidth) * sps.outputHeight <= file.Limits().maxPixels) {
            input.format->InitByPixelAspect(sps.outputWidth, sps.outputHeight, 1, 1);
        }
    }
    const boost::intrusive_ptr<Quillo::Proc::IStreamRaw> stream = Heif::CreateHeifImageStream(input);
    try {
        return TessellixVideo::IsGrid(stream)
                   ? DecodeGrid(stream, input, image, threads, throughPlugin, whileComposing)
                   : DecodeSingle(stream);
    } catch (const Heif::HeifError& error) {
        file.Fail(error.what());
    } catch (const std::exception& error) {
        file.Fail(std::string("decoding failed: ") + error.what());
    }
}

// `overlayAlpha`, when given, receives an overlay's canvas alpha (null for an opaque fill).
boost::intrusive_ptr<IDataVideo> DecodeCoded(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                             unsigned threads, bool throughPlugin,
                                             boost::intrusive_ptr<IDataVideo>* overlayAlpha = nullptr,
                                             const WhileComposing& whileComposing = {}) {
    if (image.kind == Heif::CodedImage::Overlay) {
        std::vector<OverlayLayer> layers;
        for (const Heif::CodedImage& layer : image.layers) {
            OverlayLayer placed;
            placed.picture = DecodeCoded(file, layer, threads, throughPlugin);
            // A layer with an alpha image is blended over what lies below it.
            if (const std::optional<Heif::ItemId> alpha = Heif::AlphaImage(file, layer.id)) {
                placed.alpha =
                    DecodeCoded(file, Heif::DescribeAlphaImage(file, *alpha), threads, throughPlugin);
                placed.premultiplied = Heif::IsPremultiplied(file, layer.id, *alpha);
            }
            layers.push_back(std::move(placed));
        }
        try {
            ComposedOverlay composed = ComposeOverlayLayers(image, layers);
            if (overlayAlpha != nullptr) {
                *overlayAlpha = composed.alpha;
            }
            return composed.picture;
        } catch (const Heif::HeifError&) {
            throw;
        } catch (const std::exception& error) {
            file.Fail("overlay item " + std::to_string(image.id) + ": " + error.what());
        }
    }
    boost::intrusive_ptr<IDataVideo> picture =
        image.codec == Heif::Codec::Hevc ? DecodeHevc(file, image, threads, throughPlugin, whileComposing)
                                         : DecodeItemPictures(file, image, threads, whileComposing);
    if (!picture) {
        file.Fail("the decoder gave no picture");
    }
    // Cameras code thumbnails a little larger than their 'ispe' (1664x1088 for 1616x1080); the
    // picture is decoded at its coded size and cut to the declared one, as other readers do.
    const Quillo::FrameInfo& coded = picture->GetFrameInfo();
    if (image.kind == Heif::CodedImage::Single && coded.width >= image.width &&
        coded.height >= image.height && (coded.width != image.width || coded.height != image.height)) {
        picture = CopyPlanes(*picture, picture->GetPixelFormat(), picture->GetPlaneCount(), image.width,
                             image.height);
    }
    const Quillo::FrameInfo& info = picture->GetFrameInfo();
    if (info.width != image.width || info.height != image.height) {
        file.Fail("the decoded picture is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                  ", the file declares " + std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    return picture;
}

Heif::ItemId ChooseImage(const Heif::HeifFile& file, const DecodeOptions& options) {
    Heif::ItemId id = options.item.value_or(file.Model().primaryId);
    const Heif::HeifItem& item = file.Item(id);
    if (!Heif::IsImageItemType(item.type)) {
        file.Fail("item " + std::to_string(id) + " of type '" + item.type + "' is not an image");
    }
    if (options.thumbnail) {
        const std::vector<Heif::ItemId> thumbnails = Heif::Thumbnails(file, id);
        if (thumbnails.empty()) {
            file.Fail("item " + std::to_string(id) + " has no thumbnail");
        }
        // Cameras add a JPEG thumbnail beside HEVC ones: the first that can be decoded is taken.
        const auto decodable = std::find_if(
            thumbnails.begin(), thumbnails.end(),
            [&](Heif::ItemId thumbnail) { return Heif::IsDecodableImageType(file.Item(thumbnail).type); });
        id = decodable != thumbnails.end() ? *decodable : thumbnails.front();
    }
    if (!options.auxiliary.empty()) {
        for (const Heif::AuxiliaryImage& aux : Heif::AuxiliaryImages(file, id)) {
            if (Heif::AuxiliaryMatches(aux.type.urn, options.auxiliary)) {
                return aux.id;
            }
        }
        // A gain map that only a 'tmap' item names is no auxiliary image, but is what was asked for.
        if (Heif::AuxiliaryName(Heif::kAppleGainMapUrn) == options.auxiliary) {
            const Heif::GainMapSearch search = Heif::FindHeifGainMap(file, id);
            if (search.gainMap) {
                return search.gainMap->picture;
            }
        }
        file.Fail("item " + std::to_string(id) + " has no auxiliary image '" + options.auxiliary + "'");
    }
    return id;
}

}  // namespace

DecodedImage DecodeHeifImage(const Heif::HeifFile& file, const DecodeOptions& options,
                             const WriteWhileDecoding& whileDecoding) {
    const unsigned threads = options.threads != 0 ? options.threads : System::AvailableCpus();
    const Heif::ItemId id = ChooseImage(file, options);
    const Heif::CodedImage image = Heif::DescribeImage(file, id);
    RefuseWhatCannotFit(image, System::MemoryLimitLeft());
    DecodedImage decoded;
    static_cast<Image::PictureDescription&>(decoded) = Heif::DescribePicture(file, image);
    decoded.id = id;
    // Everything but the picture is known before the tiles are decoded, so the write can start as
    // soon as the canvas exists.
    WhileComposing whileComposing;
    std::exception_ptr writeFailure;
    bool written = false;
    const bool early = whileDecoding && options.auxiliary.empty() && image.kind == Heif::CodedImage::Grid &&
                       !Heif::AlphaImage(file, id);
    if (early) {
        whileComposing = [&](const boost::intrusive_ptr<IDataVideo>& canvas, TileProgress& progress) {
            const Quillo::FrameInfo& info = canvas->GetFrameInfo();
            if (info.width != image.width || info.height != image.height) {
                return;  // refused below, as any picture of the wrong size
            }
            const auto waitFor = [&progress](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
                progress.WaitFor(x0, y0, x1, y1);
            };
            const auto readsInOrder = [&progress](const Pixels::FirstReadingRow& firstRow) {
                progress.ReadsInOrder(firstRow);
            };
            try {
                // The copy can fail too (out of memory): on this thread, nothing may escape.
                DecodedImage partial = decoded;
                partial.picture = canvas;
                whileDecoding(partial, Pixels::SampleWait(waitFor, readsInOrder));
                written = true;
            } catch (...) {
                // A write cut short by a grid left to the plug-in is done again afterwards.
                if (!progress.Abandoned()) {
                    writeFailure = std::current_exception();
                }
            }
        };
    }
    boost::intrusive_ptr<IDataVideo> canvasAlpha;
    decoded.picture =
        DecodeCoded(file, image, threads, options.throughGridPlugin, &canvasAlpha, whileComposing);
    if (writeFailure) {
        std::rethrow_exception(writeFailure);
    }
    decoded.writtenWhileDecoding = written;
    if (!options.auxiliary.empty()) {
        decoded.picture = LumaOnly(*decoded.picture);
        return decoded;
    }
    if (const std::optional<Heif::ItemId> alpha = Heif::AlphaImage(file, id)) {
        decoded.alpha =
            DecodeCoded(file, Heif::DescribeAlphaImage(file, *alpha), threads, options.throughGridPlugin);
        decoded.alphaKind = Heif::IsPremultiplied(file, id, *alpha) ? Image::AlphaKind::Premultiplied
                                                                    : Image::AlphaKind::Straight;
    } else if (canvasAlpha) {
        decoded.alpha = canvasAlpha;  // an overlay on a canvas that is not opaque
        decoded.alphaKind = Image::AlphaKind::Straight;
    }
    return decoded;
}

DecodedImage DecodeHeifFile(const std::string& path, const DecodeOptions& options,
                            const WriteWhileDecoding& whileDecoding) {
    const Heif::HeifFile file(path, options.limits);
    return DecodeHeifImage(file, options, whileDecoding);
}

}  // namespace Tessellix::Decode
