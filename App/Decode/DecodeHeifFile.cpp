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

// How a grid is decoded (DecodeOptions' throughGridPlugin and greyForDamagedTiles).
struct GridWay {
    bool throughPlugin = false;
    bool greyForDamagedTiles = false;
};

boost::intrusive_ptr<IDataVideo> DecodeGrid(const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream,
                                            const Heif::HeifImageInput& input, const Heif::CodedImage& image,
                                            unsigned threads, const GridWay& way,
                                            const WhileComposing& whileComposing) {
    if (!way.throughPlugin) {
        try {
            return ComposeGrid(input, image, threads, whileComposing, way.greyForDamagedTiles);
        } catch (const GridNeedsPlugin&) {
            // Grids the composer does not handle sample for sample go the plug-in's way.
        }
    }
    // The plug-in would place the tiles after a left-out one in the wrong cells.
    if (!input.damagedTiles.empty()) {
        throw std::runtime_error("tile " + std::to_string(input.damagedTiles.front() + 1) +
                                 " is damaged, and this grid's other tiles cannot be shown without it");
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

// Opens `decoder` on the stream's configuration; throws HeifError when the decoder refuses it.
void OpenDecoder(TileDecoder::HevcTileDecoderFF& decoder,
                 const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream) {
    const auto format =
        boost::dynamic_pointer_cast<const Quillo::Conf::IFormatCodecVideo>(stream->GetFormatCodec());
    if (!format || !decoder.Open(format)) {
        throw Heif::HeifError("the HEVC decoder does not accept the image's configuration");
    }
}

// A single coded picture needs no composition: the tile decoder decodes it as it is.
boost::intrusive_ptr<IDataVideo> DecodeSingle(const boost::intrusive_ptr<Quillo::Proc::IStreamRaw>& stream) {
    TileDecoder::HevcTileDecoderFF decoder;
    OpenDecoder(decoder, stream);
    const boost::intrusive_ptr<Quillo::Proc::IDataPacket> packet = stream->GetDataPacket();
    boost::intrusive_ptr<IDataVideo> picture = decoder.DecodeInternal(packet);
    return picture ? picture : decoder.DecodeInternal(nullptr);
}

// A new picture of `format` and `width` x `height` holding the top-left part of `planes` planes of
// `picture` (of the same depth); where it is larger, the last column and row are repeated.
boost::intrusive_ptr<IDataVideo> CopyPlanes(const IDataVideo& picture, AVPixelFormat format, int planes,
                                            uint32_t width, uint32_t height) {
    Quillo::FrameInfo info = picture.GetFrameInfo();
    if (Image::LayoutOf(picture.GetPixelFormat(), info.colorRange).fullRange) {
        info.colorRange = AVCOL_RANGE_JPEG;  // the YUVJ formats say so by their name alone
    }
    info.width = width;
    info.height = height;
    const boost::intrusive_ptr<IDataVideo> copy = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    const std::size_t bytes = static_cast<std::size_t>(picture.GetBytesPerSample());
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* target = copy->GetWritablePlaneData(plane);
        const int columns = std::min(copy->GetPlaneWidth(plane), picture.GetPlaneWidth(plane));
        const int rows = picture.GetPlaneHeight(plane);
        for (int y = 0; y < copy->GetPlaneHeight(plane); ++y) {
            uint8_t* out = target + std::ptrdiff_t(y) * copy->GetLineSize(plane);
            std::memcpy(out,
                        picture.GetPlaneData(plane) +
                            std::ptrdiff_t(std::min(y, rows - 1)) * picture.GetLineSize(plane),
                        std::size_t(columns) * bytes);
            for (int x = columns; x < copy->GetPlaneWidth(plane); ++x) {
                std::memcpy(out + std::size_t(x) * bytes, out + std::size_t(columns - 1) * bytes, bytes);
            }
        }
    }
    return copy;
}

// An auxiliary image is shown by its luma alone, at its own depth and range.
boost::intrusive_ptr<IDataVideo> LumaOnly(const IDataVideo& picture) {
    return CopyPlanes(picture, Image::GrayFormat(picture.GetBitDepth()), 1, picture.GetFrameInfo().width,
                      picture.GetFrameInfo().height);
}

// Whether a single picture coded at `width` x `height` is padded to its declared size: cameras code a
// thumbnail a few rows short of its 'ispe' (512x236 for 512x240), which other readers show with the
// rows repeated; a picture far smaller than declared is refused.
bool PaddedToDeclared(uint32_t width, uint32_t height, const Heif::CodedImage& image) {
    const auto close = [](uint32_t coded, uint32_t declared) {
        return coded != 0 && coded <= declared && declared - coded <= std::max<uint32_t>(16, declared / 8);
    };
    return image.kind == Heif::CodedImage::Single && close(width, image.width) &&
           close(height, image.height) && (width != image.width || height != image.height);
}

// An HEVC image: a grid through the composer or the plug-in, a single picture through the tile
// decoder, at its coded size.
boost::intrusive_ptr<IDataVideo> DecodeHevc(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                            unsigned threads, const GridWay& way,
                                            const WhileComposing& whileComposing) {
    const Heif::HeifImageInput input = Heif::ReadHeifImageInput(file, image, way.greyForDamagedTiles);
    // A single picture coded larger than its 'ispe' is decoded whole, and cut by the caller; one
    // coded a little smaller is decoded as it is, and padded by the caller.
    if (image.kind == Heif::CodedImage::Single) {
        const Heif::HevcSpsSummary& sps = image.sps;
        const bool larger = sps.outputWidth >= image.width && sps.outputHeight >= image.height;
        if (sps.error.empty() && (larger || PaddedToDeclared(sps.outputWidth, sps.outputHeight, image)) &&
            (sps.outputWidth != image.width || sps.outputHeight != image.height) &&
            uint64_t(sps.outputWidth) * sps.outputHeight <= file.Limits().maxPixels) {
            input.format->InitByPixelAspect(sps.outputWidth, sps.outputHeight, 1, 1);
        }
    }
    const boost::intrusive_ptr<Quillo::Proc::IStreamRaw> stream = Heif::CreateHeifImageStream(input);
    try {
        return TessellixVideo::IsGrid(stream) ? DecodeGrid(stream, input, image, threads, way, whileComposing)
                                              : DecodeSingle(stream);
    } catch (const Heif::HeifError& error) {
        file.Fail(error.what());
    } catch (const std::exception& error) {
        file.Fail(std::string("decoding failed: ") + error.what());
    }
}

// `overlayAlpha`, when given, receives an overlay's canvas alpha (null for an opaque fill).
boost::intrusive_ptr<IDataVideo> DecodeCoded(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                             unsigned threads, const GridWay& way,
                                             boost::intrusive_ptr<IDataVideo>* overlayAlpha = nullptr,
                                             const WhileComposing& whileComposing = {},
                                             std::vector<std::string>* warnings = nullptr) {
    if (image.kind == Heif::CodedImage::Overlay) {
        std::vector<OverlayLayer> layers;
        for (const Heif::CodedImage& layer : image.layers) {
            OverlayLayer placed;
            placed.picture = DecodeCoded(file, layer, threads, way);
            // A layer with an alpha image is blended over what lies below it.
            if (const std::optional<Heif::ItemId> alpha = Heif::AlphaImage(file, layer.id)) {
                placed.alpha = DecodeCoded(file, Heif::DescribeAlphaImage(file, *alpha), threads, way);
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
    boost::intrusive_ptr<IDataVideo> picture = image.codec == Heif::Codec::Hevc
                                                   ? DecodeHevc(file, image, threads, way, whileComposing)
                                                   : DecodeItemPictures(file, image, threads, whileComposing);
    if (!picture) {
        file.Fail("the decoder gave no picture");
    }
    // Cameras code thumbnails a little larger than their 'ispe' (1664x1088 for 1616x1080), or a few
    // rows smaller; the picture is decoded at its coded size and cut or padded to the declared one,
    // as other readers do.
    const Quillo::FrameInfo coded = picture->GetFrameInfo();
    const bool larger = coded.width >= image.width && coded.height >= image.height;
    if ((image.kind == Heif::CodedImage::Single && larger &&
         (coded.width != image.width || coded.height != image.height)) ||
        PaddedToDeclared(coded.width, coded.height, image)) {
        picture = CopyPlanes(*picture, picture->GetPixelFormat(), picture->GetPlaneCount(), image.width,
                             image.height);
        if (!larger && warnings != nullptr) {
            warnings->push_back(
                "item " + std::to_string(image.id) + " is coded as " + std::to_string(coded.width) + "x" +
                std::to_string(coded.height) + ", smaller than its 'ispe' of " + std::to_string(image.width) +
                "x" + std::to_string(image.height) + "; the missing rows and columns repeat the last ones");
        }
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
        // "gainmap" is the gain map the photo is rendered with: where a file holds an ISO and an
        // Apple form of different pictures, the ISO one; a gain map that only a 'tmap' item names
        // is no auxiliary image, but is what was asked for.
        if (Heif::AuxiliaryName(Heif::kAppleGainMapUrn) == options.auxiliary) {
            const Heif::GainMapSearch search = Heif::FindHeifGainMap(file, id);
            if (search.gainMap) {
                return search.gainMap->picture;
            }
        }
        for (const Heif::AuxiliaryImage& aux : Heif::AuxiliaryImages(file, id)) {
            if (Heif::AuxiliaryMatches(aux.type.urn, options.auxiliary)) {
                return aux.id;
            }
        }
        file.Fail("item " + std::to_string(id) + " has no auxiliary image '" + options.auxiliary + "'");
    }
    return id;
}

}  // namespace

namespace {

// The HEVC decoder opened on a coded image's configuration after its tiles' data is checked, as
// decoding opens it; throws HeifError naming the file when either fails.
void OpenOn(const Heif::HeifFile& file, const Heif::CodedImage& image,
            TileDecoder::HevcTileDecoderFF& decoder,
            boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) {
    const Heif::HeifImageInput input = Heif::ReadHeifImageInput(file, image);
    format = input.format;
    try {
        OpenDecoder(decoder, Heif::CreateHeifImageStream(input));
    } catch (const Heif::HeifError& error) {
        file.Fail(error.what());
    }
}

}  // namespace

void CheckDecodable(const Heif::HeifFile& file, const Heif::CodedImage& image) {
    if (image.kind == Heif::CodedImage::Overlay) {
        for (const Heif::CodedImage& layer : image.layers) {
            CheckDecodable(file, layer);
        }
        return;
    }
    // AV1 and JPEG items are read by their own decoders with their pictures, not before them.
    if (image.codec != Heif::Codec::Hevc) {
        return;
    }
    TileDecoder::HevcTileDecoderFF decoder;
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> format;
    OpenOn(file, image, decoder, format);
}

Image::YuvLayout DecoderLayout(const Heif::HeifFile& file, const Heif::CodedImage& image) {
    if (image.kind == Heif::CodedImage::Overlay && !image.layers.empty()) {
        return DecoderLayout(file, image.layers.front());
    }
    if (image.codec != Heif::Codec::Hevc) {
        file.Fail("item " + std::to_string(image.id) + " is not HEVC-coded");
    }
    TileDecoder::HevcTileDecoderFF decoder;
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> format;
    OpenOn(file, image, decoder, format);
    decoder.FillOutputFormat(format);
    return Image::LayoutOf(format->GetPixelFormat(), format->GetFrameInfo().colorRange);
}

DecodedImage DecodeHeifImage(const Heif::HeifFile& file, const DecodeOptions& options,
                             const WriteWhileDecoding& whileDecoding) {
    const unsigned threads = options.threads != 0 ? options.threads : System::AvailableCpus();
    const Heif::ItemId id = ChooseImage(file, options);
    const Heif::CodedImage image = Heif::DescribeShownImage(file, id);
    RefuseWhatCannotFit(image, System::MemoryLimitLeft());
    DecodedImage decoded;
    static_cast<Image::PictureDescription&>(decoded) = Heif::DescribePicture(file, image);
    decoded.id = id;
    if (Heif::IsImageSequence(file.Model().brands) && !options.item && id == file.Model().primaryId) {
        decoded.metadata.warnings.push_back(
            "the file is an image sequence; its primary image, the first frame, is decoded (its tracks are "
            "not read)");
    }
    // Everything but the picture is known before the tiles are decoded, so the write can start as
    // soon as the canvas exists.
    WhileComposing whileComposing;
    std::exception_ptr writeFailure;
    bool written = false;
    const bool early = whileDecoding && options.auxiliary.empty() && image.kind == Heif::CodedImage::Grid &&
                       !Heif::AlphaImage(file, image.id) && !Heif::DescribeTileAlphaGrid(file, image);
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
    const GridWay way{options.throughGridPlugin, options.greyForDamagedTiles};
    decoded.picture =
        DecodeCoded(file, image, threads, way, &canvasAlpha, whileComposing, &decoded.metadata.warnings);
    if (writeFailure) {
        std::rethrow_exception(writeFailure);
    }
    decoded.writtenWhileDecoding = written;
    if (!options.auxiliary.empty()) {
        decoded.picture = LumaOnly(*decoded.picture);
        return decoded;
    }
    if (const std::optional<Heif::ItemId> alpha = Heif::AlphaImage(file, image.id)) {
        decoded.alpha = DecodeCoded(file, Heif::DescribeAlphaImage(file, *alpha), threads, way);
        decoded.alphaKind = Heif::IsPremultiplied(file, image.id, *alpha) ? Image::AlphaKind::Premultiplied
                                                                          : Image::AlphaKind::Straight;
    } else if (const std::optional<Heif::CodedImage> tileAlpha = Heif::DescribeTileAlphaGrid(file, image)) {
        // Alpha stored tile by tile is composed as the colour is.
        decoded.alpha = DecodeCoded(file, *tileAlpha, threads, way);
        decoded.alphaKind = Image::AlphaKind::Straight;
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
