#include "App/Encode/EncodeImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

#include "App/Encode/Orientation.h"
#include "App/Encode/ParallelTileEncoder.h"
#include "App/Encode/RgbToYuv.h"
#include "App/Encode/Thumbnail.h"
#include "App/Encode/TileLayout.h"
#include "App/Files/InputFile.h"
#include "App/Formats/InputPicture.h"
#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/UltraHdrJpegReader.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Image/H273.h"
#include "App/Image/ImageError.h"
#include "App/Metadata/Exif.h"
#include "App/System/WorkerThreads.h"

namespace Tessellix::Encode {
namespace {

void Warn(const EncodeOptions& options, const std::string& warning) {
    if (options.warn) {
        options.warn(warning);
    }
}

// Gray pictures have no chroma planes, so their shifts are ignored and put no constraint on the
// tile layout.
bool SubsampledX(const Image::YuvLayout& layout) {
    return layout.components == 3 && layout.chromaShiftX > 0;
}
bool SubsampledY(const Image::YuvLayout& layout) {
    return layout.components == 3 && layout.chromaShiftY > 0;
}

std::string ChromaName(const Image::YuvLayout& layout) {
    // Checked before the table, as a one-component layout can carry shifts of 0 and 0, which would
    // otherwise be named 4:4:4.
    if (layout.components == 1) {
        return "4:0:0";
    }
    struct Name {
        int shiftX, shiftY;
        const char* name;
    };
    static const Name kNames[] = {{1, 1, "4:2:0"}, {1, 0, "4:2:2"}, {0, 0, "4:4:4"},
                                  {2, 0, "4:1:1"}, {0, 1, "4:4:0"}, {2, 2, "4:1:0"}};
    // Shifts are powers of two: 1 and 0 mean half the width and full height, 4:2:2. A pair outside
    // the table, such as 2 and 1, is spelled out as 1/4 across and 1/2 down, so that error
    // messages can name layouts the encoder refuses.
    for (const Name& name : kNames) {
        if (name.shiftX == layout.chromaShiftX && name.shiftY == layout.chromaShiftY) {
            return name.name;
        }
    }
    return "chroma subsampled 1/" + std::to_string(1 << layout.chromaShiftX) + " across and 1/" +
           std::to_string(1 << layout.chromaShiftY) + " down";
}

// HEIF's 'heic' brand takes Main and Main 10 (4:2:0 up to 10 bits); anything else is 'heix'.
bool NeedsRangeExtensions(const Image::YuvLayout& layout) {
    // Gray needs the extensions even at 8 bits, since Main and Main 10 code 4:2:0 only.
    return layout.components != 3 || layout.chromaShiftX != 1 || layout.chromaShiftY != 1 ||
           layout.bitDepth > 10;
}

TileEncoderSettings SettingsFor(const TileLayout& layout, const Image::YuvLayout& picture,
                                const EncodeOptions& options, const Heif::HeifColour& colour) {
    TileEncoderSettings settings;
    settings.tileWidth = layout.tileWidth;
    settings.tileHeight = layout.tileHeight;
    settings.layout = picture;
    settings.quality = options.quality;
    settings.lossless = options.lossless;
    settings.preset = options.preset;
    settings.codec = options.codec;
    settings.speed = options.speed;
    settings.fullRange = colour.fullRange;
    settings.primaries = colour.primaries;
    settings.transfer = colour.transfer;
    settings.matrix = colour.matrix;
    return settings;
}

// `opened`: an encoder opened beforehand, used where its settings are the picture's.
GridImage EncodeWithLayout(const Image::YuvView& picture, const TileLayout& layout,
                           const EncodeOptions& options, const Heif::HeifColour& colour,
                           std::unique_ptr<TileEncoder> opened = nullptr) {
    Image::CheckPlanes(picture);
    if (!TileLayoutSupported(picture.layout, options.codec)) {
        throw Image::ImageError(
            "the encoder codes 4:0:0, 4:2:0, 4:2:2 and 4:4:4 pictures of 8, 10 or 12 bits, not " +
            ChromaName(picture.layout) + " of " + std::to_string(picture.layout.bitDepth) + " bits");
    }
    GridImage grid;
    grid.width = picture.width;
    grid.height = picture.height;
    grid.single = layout.single;
    grid.tileWidth = layout.tileWidth;
    grid.tileHeight = layout.tileHeight;
    grid.columns = layout.columns;
    grid.rows = layout.rows;
    grid.colour = colour;
    grid.channels = picture.layout.components;
    grid.bitDepth = picture.layout.bitDepth;
    grid.rangeExtensions = NeedsRangeExtensions(picture.layout);
    grid.codec = options.codec;

    const TileEncoderSettings settings = SettingsFor(layout, picture.layout, options, colour);
    EncodedTiles tiles = EncodeTilesInParallel(picture, settings, layout.columns, layout.rows, options.jobs,
                                               std::move(opened));
    grid.record = std::move(tiles.record);
    grid.tiles = std::move(tiles.tiles);
    return grid;
}

// AV1 codes pictures of any size as one, but AVIF readers take a grid of subsampled tiles only
// when the grid is of even size, and tiles of 64 pixels a side at least (MIAF's grid rules). An
// even grid cropped back by a clean aperture would not do: libavif refuses a crop of odd width or
// height on subsampled pictures as well. So a large picture of an odd size is one coded image
// beyond AV1's levels (libaom codes it; dav1d, avifdec and heif-convert read such pictures up to
// kMaxOddSingleSide a side, as libavif's default limits take them).
constexpr uint32_t kMaxOddSingleSide = 16384;

// A side that HEVC level 4.1 takes whatever the padding to coding tree units (its largest is 4222).
constexpr uint32_t kLevel41Side = 4096;

TileLayout LayoutFor(uint32_t width, uint32_t height, const Image::YuvLayout& layout, uint32_t tileSize,
                     Codec codec) {
    if (codec == Codec::Hevc) {
        // HEVC levels 5 and above, which a side beyond level 4.1's 4222 (x265 counts it padded to
        // whole coding tree units) needs, take coding tree units of 32 or 64 alone, and x265 codes no
        // picture smaller than one: a long, thin picture is coded in a tile of 32 rows or columns.
        const uint32_t minCoded = std::max(width, height) > kLevel41Side ? 32 : 16;
        return ChooseTileLayout(width, height, tileSize, SubsampledX(layout), SubsampledY(layout), minCoded);
    }
    if (tileSize != 0 && tileSize < 64) {
        throw Image::ImageError("an AVIF grid's tiles are 64 pixels a side at least, not --tile " +
                                std::to_string(tileSize));
    }
    const TileLayout chosen = ChooseTileLayout(width, height, tileSize, false, false, 1);
    const bool odd = (SubsampledX(layout) && width % 2 != 0) || (SubsampledY(layout) && height % 2 != 0);
    if (chosen.single || !odd) {
        return chosen;
    }
    if (tileSize == 0 && width <= kMaxOddSingleSide && height <= kMaxOddSingleSide) {
        TileLayout single;
        single.single = true;
        single.tileWidth = width;
        single.tileHeight = height;
        single.columns = 1;
        single.rows = 1;
        return single;
    }
    throw Image::ImageError("an AVIF grid of " + ChromaName(layout) +
                            " tiles needs an even width and height, not " + std::to_string(width) + "x" +
                            std::to_string(height) + "; --chroma 444 codes it" +
                            (tileSize != 0 ? ", or --tile auto as one coded image" : ""));
}

TileLayout LayoutFor(const Image::YuvView& picture, uint32_t tileSize, Codec codec) {
    return LayoutFor(picture.width, picture.height, picture.layout, tileSize, codec);
}

// The planes at another depth: samples shifted, rounding when bits are dropped.
Image::YuvImage WithDepth(const Image::YuvImage& in, int depth) {
    // The same depth gives a plain copy, so the loop below sees only real changes and its rounding
    // shift is at least 0.
    if (in.layout.bitDepth == depth) {
        return in;
    }
    Image::YuvLayout layout = in.layout;
    layout.bitDepth = depth;
    Image::YuvImage out = Image::YuvImage::Allocate(layout, in.width, in.height);
    const int from = in.layout.bitDepth;
    const int maxOut = (1 << depth) - 1;
    for (int plane = 0; plane < layout.components; ++plane) {
        // Samples are walked as one run without row strides, which relies on the planes being
        // tightly packed.
        const std::size_t samples = static_cast<std::size_t>(in.PlaneWidth(plane)) * in.PlaneHeight(plane);
        for (std::size_t i = 0; i < samples; ++i) {
            // Above 8 bits a plane's bytes hold 16-bit samples. Input and output are tested
            // separately because the change may cross that border in either direction.
            const int value = from > 8 ? reinterpret_cast<const uint16_t*>(in.planes[plane].data())[i]
                                       : in.planes[plane][i];
            // Going up multiplies by a power of two: from 8 to 10 bits, 16 becomes 64 and 235
            // becomes 940, the limited-range levels at 10 bits. Going down adds half a step first:
            // from 10 to 8 bits, 514 gives (514 + 2) >> 2 = 129. The top value 1023 would round to
            // 256 and wrap to 0 in a byte, hence the limit of 255.
            const int scaled = depth >= from
                                   ? value << (depth - from)
                                   : std::min(maxOut, (value + (1 << (from - depth - 1))) >> (from - depth));
            if (depth > 8) {
                reinterpret_cast<uint16_t*>(out.planes[plane].data())[i] = static_cast<uint16_t>(scaled);
            } else {
                out.planes[plane][i] = static_cast<uint8_t>(scaled);
            }
        }
    }
    return out;
}

// Lossless coding of a deeper picture keeps the most bits the encoder codes.
int TargetDepth(int bitDepth, const EncodeOptions& options) {
    // A depth that was asked for wins over the picture's own, so an 8-bit picture can be coded at
    // 10 bits as well.
    if (options.depth != 0) {
        return options.depth;
    }
    if (bitDepth <= 8) {
        return 8;
    }
    return options.lossless ? 12 : 10;
}

// The planes an RGB or gray picture of `channels` and `bitDepth` is coded in.
Image::YuvLayout TargetLayout(int channels, int bitDepth, const EncodeOptions& options) {
    Image::YuvLayout layout;
    layout.fullRange = true;
    layout.bitDepth = TargetDepth(bitDepth, options);
    // An explicit chroma choice comes first, even for gray pictures, which then get three planes.
    // Without one, gray stays a single plane, lossless colour keeps full chroma and other colour
    // is halved both ways.
    const int chroma = options.chroma != 0 ? options.chroma
                       : channels == 1     ? 400
                       : options.lossless  ? 444
                                           : 420;
    layout.components = chroma == 400 ? 1 : 3;
    // 420 gives shifts 1 and 1, 422 gives 1 and 0, 444 and 400 give 0 and 0.
    layout.chromaShiftX = chroma == 444 || chroma == 400 ? 0 : 1;
    layout.chromaShiftY = chroma == 420 ? 1 : 0;
    return layout;
}

// Lossless RGB is coded as it is (G, B, R planes), as YCbCr would round the samples.
bool CodedAsGbr(int channels, const Image::YuvLayout& target, const EncodeOptions& options) {
    // The G, B and R planes all have full size, so subsampled chroma rules this out. A lossless
    // RGB picture with --chroma 420 or 422 is converted to YCbCr instead.
    return options.lossless && channels == 3 && target.components == 3 && target.chromaShiftX == 0 &&
           target.chromaShiftY == 0;
}

// The colour of an RGB or gray picture's file: the colour space it names, else sRGB unless it
// brings a profile.
Heif::HeifColour RgbColour(const Formats::PictureMetadata& metadata, bool gbr) {
    Heif::HeifColour colour;
    colour.hasNclx = true;
    colour.matrix = gbr ? Image::H273::kMatrixIdentity : Image::H273::kMatrixSmpte170m;
    if (metadata.colourSpace) {
        colour.primaries = metadata.colourSpace->primaries;
        colour.transfer = metadata.colourSpace->transfer;
    } else if (metadata.icc.empty()) {
        colour.primaries = Image::H273::kPrimariesBt709;
        colour.transfer = Image::H273::kTransferSrgb;
    } else {
        colour.primaries = Image::H273::kPrimariesUnspecified;
        colour.transfer = Image::H273::kTransferUnspecified;
    }
    colour.fullRange = true;
    colour.icc = metadata.icc;
    return colour;
}

// An encoder takes some milliseconds to open (x265: its threads, tables and buffers), a good part of a small
// picture's encode: the encoder of a picture coded as one image opens while the samples are read,
// from what the header says, and is used where the picture read asks for the same settings.
struct EarlyEncoder {
    // Stays invalid when no encoder was started. Having come from std::async, it waits for the
    // thread when destroyed, so an input that fails halfway through reading still lets the opening
    // finish first.
    std::future<std::unique_ptr<TileEncoder>> opening;

    void Open(const Formats::PictureHeader& header, const EncodeOptions& options) {
        try {
            const Image::YuvLayout target = TargetLayout(header.colourChannels, header.bitDepth, options);
            const TileLayout layout =
                LayoutFor(header.width, header.height, target, options.tileSize, options.codec);
            if (!layout.single || !TileLayoutSupported(target, options.codec)) {
                return;
            }
            const TileEncoderSettings settings =
                SettingsFor(layout, target, options,
                            RgbColour(*header.metadata, CodedAsGbr(header.colourChannels, target, options)));
            opening = System::AsyncOrDeferred([settings]() -> std::unique_ptr<TileEncoder> {
                try {
                    return OpenTileEncoder(settings);
                } catch (const std::exception&) {
                    return nullptr;  // the encoder opened later says why
                }
            });
        } catch (const std::exception&) {
            // What the header cannot be planned from is reported where the picture is.
        }
    }
    std::unique_ptr<TileEncoder> Take() { return opening.valid() ? opening.get() : nullptr; }
};

Image::YuvImage Y4mPlanes(const std::string& input, Image::YuvImage yuv, const EncodeOptions& options) {
    const Image::YuvLayout& layout = yuv.layout;
    if (options.chroma != 0 &&
        ChromaName(layout) !=
            ChromaName(Image::YuvLayout{options.chroma == 400 ? 1 : 3,
                                        options.chroma == 444 || options.chroma == 400 ? 0 : 1,
                                        options.chroma == 420 ? 1 : 0, 8, false})) {
        throw Image::ImageError(input + ": a Y4M picture is coded in its own chroma layout (" +
                                ChromaName(layout) + "), not --chroma " + std::to_string(options.chroma));
    }
    int depth = options.depth;
    if (depth == 0) {
        if (layout.bitDepth != 8 && layout.bitDepth != 10 && layout.bitDepth != 12) {
            throw Image::ImageError(input + ": a Y4M picture of " + std::to_string(layout.bitDepth) +
                                    " bits needs --depth 8, 10 or 12");
        }
        depth = layout.bitDepth;
    }
    if (!TileLayoutSupported(Image::YuvLayout{layout.components, layout.chromaShiftX, layout.chromaShiftY,
                                              depth, layout.fullRange},
                             options.codec)) {
        throw Image::ImageError(input +
                                ": the encoder takes 4:0:0, 4:2:0, 4:2:2 and 4:4:4 Y4M pictures, not " +
                                ChromaName(layout) + " of " + std::to_string(layout.bitDepth) + " bits");
    }
    return WithDepth(yuv, depth);
}

// The EXIF block with its orientation moved into display transforms (and the tag set to 1), unless
// the orientation is to stay in EXIF. Damaged EXIF is kept as it is, with a warning: the picture
// is worth more than its orientation.
std::vector<Heif::HeifTransform> TakeOrientation(const std::string& input, std::vector<uint8_t>& exif,
                                                 const EncodeOptions& options) {
    if (exif.empty() || options.keepOrientation) {
        return {};
    }
    try {
        const int orientation = Metadata::ReadExifOrientation(exif);
        if (orientation < 2) {
            return {};
        }
        std::vector<uint8_t> rewritten = Metadata::WithExifOrientation(exif, 1);
        exif = std::move(rewritten);
        return TransformsForExifOrientation(orientation);
    } catch (const Metadata::ExifError& error) {
        Warn(options, input + ": its EXIF orientation cannot be read (" + error.what() + "); kept as it is");
        return {};
    }
}

// Whether coding at `depth` bits rounds any sample of `image` to another value. Samples that are
// values of the coded depth scaled up (as a decoder writes such a picture into 16 bits) do not.
bool RoundsSamples(const Image::RgbImage& image, int depth) {
    // Equal or greater depth can hold every sample. Past this point the picture has more than 8
    // bits, which is why rows are read as 16-bit below.
    const int from = image.BitDepth();
    if (from <= depth) {
        return false;
    }
    const uint32_t maxIn = (1u << from) - 1;
    const uint32_t maxOut = (1u << depth) - 1;
    const std::size_t samples = static_cast<std::size_t>(image.Width()) * image.Channels();
    for (uint32_t y = 0; y < image.Height(); ++y) {
        const uint16_t* row = image.Row16(y);
        for (std::size_t i = 0; i < samples; ++i) {
            // Scales to the coded depth and back, rounding both times. From 16 to 12 bits, 16
            // becomes 1 and returns as 16, while 17 also becomes 1 and returns as 16, so it counts
            // as rounded. The largest product, 65535 * 4095, fits in 32 bits.
            const uint32_t coded = (row[i] * maxOut + maxIn / 2) / maxIn;
            if ((coded * maxIn + maxOut / 2) / maxOut != row[i]) {
                return true;
            }
        }
    }
    return false;
}

// Lossless coding at fewer bits than the picture has keeps the rounded samples only: said, as the
// file is then not the picture (or its alpha) bit for bit.
void WarnOfRoundedSamples(const std::string& input, const Formats::InputPicture& picture, int depth,
                          const EncodeOptions& options) {
    if (RoundsSamples(*picture.rgb, depth) || (picture.alpha && RoundsSamples(*picture.alpha, depth))) {
        Warn(options, input + ": its " + std::to_string(picture.rgb->BitDepth()) +
                          "-bit samples are rounded to " + std::to_string(depth) +
                          " bits; the rounded samples are kept without loss");
    }
}

void WarnOfGainMap(const EncodeOptions& options, const std::string& name, const std::string& reason,
                   const char* outcome) {
    Warn(options, name + ": " + reason + "; " + outcome);
}

// The gain map of an Ultra HDR JPEG; nothing, with a warning, for one that cannot be used.
std::optional<GainMap::JpegGainMap> ReadGainMap(const std::string& input, const std::string& name,
                                                const EncodeOptions& options, bool& damaged) {
    damaged = false;
    if (Files::SniffPictureFormat(input) != Files::PictureFormat::Jpeg) {
        return std::nullopt;
    }
    try {
        return GainMap::ReadJpegGainMap(input);
    } catch (const GainMap::GainMapError& error) {
        WarnOfGainMap(options, name, std::string("its gain map is left out (") + error.what() + ")",
                      "the SDR picture is encoded");
        damaged = true;
        return std::nullopt;
    }
}

// The gain map picture's samples as coded planes: grey, or RGB as 4:4:4 BT.601 full range.
Image::YuvImage GainMapPlanes(const Image::RgbImage& picture) {
    return RgbToYuv(picture, Image::YuvLayout{picture.Channels() == 1 ? 1 : 3, 0, 0, 8, true});
}

// Apple's grey samples for the ISO form's: each channel's gains at full weight as Apple's linear
// weights, averaged over the channels.
Image::RgbImage AppleSamples(const Image::RgbImage& iso, const GainMap::GainMapMetadata& metadata,
                             double& headroom) {
    const int channels = iso.Channels();
    headroom = 1.0;
    for (int channel = 0; channel < channels; ++channel) {
        headroom = std::max(headroom, GainMap::AppleHeadroomOf(metadata.Channel(unsigned(channel))));
    }
    std::vector<std::array<uint8_t, 256>> maps;
    for (int channel = 0; channel < channels; ++channel) {
        maps.push_back(GainMap::IsoToAppleSamples(metadata.Channel(unsigned(channel)), headroom));
    }
    Image::RgbImage apple(iso.Width(), iso.Height(), 1, 8);
    for (uint32_t y = 0; y < iso.Height(); ++y) {
        const uint8_t* in = iso.Row(y);
        uint8_t* out = apple.Row(y);
        for (uint32_t x = 0; x < iso.Width(); ++x) {
            int sum = 0;
            for (int channel = 0; channel < channels; ++channel) {
                sum += maps[std::size_t(channel)][in[std::size_t(x) * channels + channel]];
            }
            out[x] = static_cast<uint8_t>((sum + channels / 2) / channels);
        }
    }
    return apple;
}

// The gain map coded beside `image`, turned as it is; nothing, with a warning, when it does not fit.
std::optional<GainMapContent> EncodeGainMap(const GainMap::JpegGainMap& gainMap, const GridImage& image,
                                            uint32_t width, uint32_t height, const EncodeOptions& options,
                                            const std::string& name) {
    const Image::RgbImage& picture = gainMap.picture;
    if (std::fabs(std::log(double(width) / height * picture.Height() / picture.Width())) > 0.02) {
        WarnOfGainMap(options, name,
                      "its gain map (" + std::to_string(picture.Width()) + "x" +
                          std::to_string(picture.Height()) + ") is not of the picture's shape",
                      "the SDR picture is encoded");
        return std::nullopt;
    }
    EncodeOptions own = options;
    own.depth = 8;
    own.chroma = 0;
    own.tileSize = 0;
    Heif::HeifColour colour;
    colour.hasNclx = true;
    colour.fullRange = true;
    colour.matrix = picture.Channels() == 1 ? Image::H273::kMatrixUnspecified : Image::H273::kMatrixSmpte170m;
    GainMapContent content;
    content.metadata = gainMap.metadata;
    const Image::YuvImage planes = GainMapPlanes(picture);
    content.image = EncodeWithLayout(planes.View(), LayoutFor(planes.View(), 0, own.codec), own, colour);
    content.image.transforms = image.transforms;
    if (options.appleGainMap) {
        try {
            if (gainMap.metadata.BaseIsHdr()) {
                throw GainMap::GainMapError("Apple's form takes an SDR base picture, and this one is HDR");
            }
            const Image::RgbImage apple = AppleSamples(picture, gainMap.metadata, content.appleHeadroom);
            const Image::YuvImage applePlanes = GainMapPlanes(apple);
            Heif::HeifColour grey = colour;
            grey.matrix = Image::H273::kMatrixUnspecified;
            content.apple =
                EncodeWithLayout(applePlanes.View(), LayoutFor(applePlanes.View(), 0, own.codec), own, grey);
            content.apple->transforms = image.transforms;
        } catch (const GainMap::GainMapError& error) {
            WarnOfGainMap(options, name, std::string("its gain map has no Apple form (") + error.what() + ")",
                          "the ISO form is written alone");
        }
    }
    return content;
}

}  // namespace

GridImage EncodeGrid(const Image::YuvView& picture, const EncodeOptions& options,
                     const Heif::HeifColour& colour) {
    return EncodeWithLayout(picture, LayoutFor(picture, options.tileSize, options.codec), options, colour);
}

namespace {

void CheckOptions(const EncodeOptions& options) {
    if (options.depth != 0 && options.depth != 8 && options.depth != 10 && options.depth != 12) {
        throw Image::ImageError("the depth must be 8, 10 or 12, not " + std::to_string(options.depth));
    }
    if (options.chroma != 0 && options.chroma != 420 && options.chroma != 422 && options.chroma != 444) {
        throw Image::ImageError("the chroma layout must be 420, 422 or 444, not " +
                                std::to_string(options.chroma));
    }
}

// `early`, when given, holds an encoder opened while the picture was read; `coded`, when given, is
// told the layout of the coded planes.
// `gainMap`, when given, is the picture's gain map.
ImageContent EncodeInput(Formats::InputPicture picture, const EncodeOptions& options, const std::string& name,
                         const std::vector<uint32_t>& thumbnails, EarlyEncoder* early,
                         Image::YuvLayout* coded = nullptr, const GainMap::JpegGainMap* gainMap = nullptr) {
    Heif::HeifColour colour;
    colour.hasNclx = true;
    colour.matrix = Image::H273::kMatrixSmpte170m;
    Image::YuvImage yuv;
    std::optional<Image::YuvImage> alpha;
    if (picture.yuv) {
        yuv = Y4mPlanes(name, std::move(*picture.yuv), options);
        colour.primaries = Image::H273::kPrimariesUnspecified;
        colour.transfer = Image::H273::kTransferUnspecified;
        colour.fullRange = yuv.layout.fullRange;
    } else {
        const Image::YuvLayout target =
            TargetLayout(picture.rgb->Channels(), picture.rgb->BitDepth(), options);
        const bool gbr = CodedAsGbr(picture.rgb->Channels(), target, options);
        if (options.lossless) {
            WarnOfRoundedSamples(name, picture, target.bitDepth, options);
            if (picture.rgb->Channels() == 3 && !gbr) {
                Warn(options,
                     name + ": --chroma " + std::to_string(options.chroma) +
                         " halves the colour planes, so its colours are not kept exactly; --chroma 444 "
                         "keeps them");
            }
        }
        yuv = gbr ? RgbToGbr(*picture.rgb, target.bitDepth) : RgbToYuv(*picture.rgb, target);
        colour = RgbColour(picture.metadata, gbr);
        if (picture.alpha) {
            alpha = RgbToYuv(*picture.alpha, Image::YuvLayout{1, 0, 0, target.bitDepth, true});
        }
        picture.rgb.reset();
        picture.alpha.reset();
    }

    if (coded != nullptr) {
        *coded = yuv.layout;
    }
    ImageContent content;
    content.exif = std::move(picture.metadata.exif);
    content.xmp = std::move(picture.metadata.xmp);
    const std::vector<Heif::HeifTransform> transforms = TakeOrientation(name, content.exif, options);

    const TileLayout layout = LayoutFor(yuv.View(), options.tileSize, options.codec);
    content.image = EncodeWithLayout(yuv.View(), layout, options, colour, early ? early->Take() : nullptr);
    content.image.transforms = transforms;
    if (gainMap != nullptr) {
        content.gainMap = EncodeGainMap(*gainMap, content.image, yuv.width, yuv.height, options, name);
    }
    Heif::HeifColour alphaColour;
    alphaColour.hasNclx = true;
    alphaColour.fullRange = true;
    if (alpha) {
        // The alpha plane is cut like the picture; a lone coded image stays one.
        content.alpha = EncodeWithLayout(alpha->View(), layout, options, alphaColour);
        content.alpha->transforms = transforms;
    }
    for (const uint32_t side : thumbnails) {
        const Image::YuvImage small = ShrinkForThumbnail(yuv.View(), side);
        EncodeOptions thumbnailOptions = options;
        thumbnailOptions.tileSize = 0;
        const TileLayout one = LayoutFor(small.View(), 8192, options.codec);
        ThumbnailContent thumbnail;
        thumbnail.image = EncodeWithLayout(small.View(), one, thumbnailOptions, colour);
        thumbnail.image.transforms = transforms;
        if (alpha) {
            const Image::YuvImage smallAlpha = ShrinkPicture(alpha->View(), small.width, small.height);
            thumbnail.alpha = EncodeWithLayout(smallAlpha.View(), one, thumbnailOptions, alphaColour);
            thumbnail.alpha->transforms = transforms;
        }
        content.thumbnails.push_back(std::move(thumbnail));
    }
    return content;
}

}  // namespace

ImageContent EncodePicture(Formats::InputPicture picture, const EncodeOptions& options,
                           const std::string& name, const std::vector<uint32_t>& thumbnails) {
    CheckOptions(options);
    return EncodeInput(std::move(picture), options, name, thumbnails, nullptr);
}

ImageContent EncodeImageOfFile(const std::string& input, const EncodeOptions& options,
                               const std::string& inputName, EncodeSummary* summary) {
    const std::string& name = inputName.empty() ? input : inputName;
    CheckOptions(options);
    EarlyEncoder early;
    Formats::InputPicture picture = Formats::ReadInputPicture(
        input, [&](const Formats::PictureHeader& header) { early.Open(header, options); }, name);
    bool damaged = false;
    const std::optional<GainMap::JpegGainMap> gainMap = ReadGainMap(input, name, options, damaged);
    if (gainMap || damaged) {
        const std::string xmp = GainMap::WithoutGainMapDescriptions(
            std::string(picture.metadata.xmp.begin(), picture.metadata.xmp.end()));
        picture.metadata.xmp.assign(xmp.begin(), xmp.end());
    }
    Image::YuvLayout coded;
    ImageContent content = EncodeInput(
        std::move(picture), options, name,
        options.thumbnail != 0 ? std::vector<uint32_t>{options.thumbnail} : std::vector<uint32_t>{}, &early,
        &coded, gainMap ? &*gainMap : nullptr);
    if (summary == nullptr) {
        return content;
    }
    const GridImage& primary = content.image;
    summary->width = primary.width;
    summary->height = primary.height;
    summary->single = primary.single;
    summary->columns = primary.columns;
    summary->rows = primary.rows;
    summary->tileWidth = primary.tileWidth;
    summary->tileHeight = primary.tileHeight;
    summary->bitDepth = coded.bitDepth;
    summary->chroma = ChromaName(coded);
    summary->alpha = content.alpha.has_value();
    summary->gainMap = content.gainMap.has_value();
    return content;
}

EncodeSummary EncodeImageFile(const std::string& input, const std::string& output,
                              const EncodeOptions& options, const std::string& inputName) {
    EncodeSummary summary;
    std::vector<ImageContent> images;
    images.push_back(EncodeImageOfFile(input, options, inputName, &summary));
    summary.fileSize = WriteHeifFile(images, 0, output);
    return summary;
}

}  // namespace Tessellix::Encode
