#include "App/Decode/WriteDecodedImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <future>
#include <stdexcept>

#include "App/Decode/DecodedRgb.h"
#include "App/Decode/TransformedY4m.h"
#include "App/Decode/YuvJpeg.h"
#include "App/Formats/JpegWriter.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Formats/PngWriter.h"
#include "App/Formats/Y4mWriter.h"
#include "App/GainMap/HdrRendering.h"
#include "App/GainMap/HdrYcbcr.h"
#include "App/GainMap/UltraHdrJpeg.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Image/H273.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/AlphaChannel.h"
#include "App/Pixels/RgbRows.h"
#include "App/Pixels/Scale.h"
#include "App/Pixels/Transforms.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Decode {

std::optional<OutputFormat> OutputFormatNamed(const std::string& name) {
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "png") {
        return OutputFormat::Png;
    }
    if (lower == "jpg" || lower == "jpeg") {
        return OutputFormat::Jpeg;
    }
    if (lower == "y4m") {
        return OutputFormat::Y4m;
    }
    return std::nullopt;
}

std::optional<OutputFormat> OutputFormatOfPath(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    // A dot ahead of the last slash belongs to a directory: "a.b/c" has its dot at 1 and its slash
    // at 3, so it has no suffix. A path that ends in a dot passes this test but yields an empty
    // name, which OutputFormatNamed turns into nothing.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    return OutputFormatNamed(path.substr(dot + 1));
}

const char* SuffixOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::Png:
            return ".png";
        case OutputFormat::Jpeg:
            return ".jpg";
        default:
            return ".y4m";
    }
}

namespace {

void Warn(const WriteOptions& options, const std::string& path, const std::string& message) {
    const std::string line = "tessellix: " + path + ": " + message;
    if (options.warn) {
        options.warn(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// What goes into a PNG or JPEG file beside the pixels.
struct OutputExtras {
    std::vector<uint8_t> icc;
    Metadata::ImageMetadata metadata;
};

OutputExtras ExtrasFor(const DecodedImage& image, const std::string& path, const WriteOptions& options) {
    OutputExtras extras;
    if (!options.stripIcc) {
        extras.icc = image.colour.icc;
        // A profile whose header gives another size than is stored is malformed: PNG writers refuse it,
        // so it is left out of every format alike, and said.
        if (extras.icc.size() >= 4) {
            const uint32_t declared = (uint32_t(extras.icc[0]) << 24) | (uint32_t(extras.icc[1]) << 16) |
                                      (uint32_t(extras.icc[2]) << 8) | uint32_t(extras.icc[3]);
            if (declared != extras.icc.size()) {
                Warn(options, path,
                     "the ICC profile's header gives " + std::to_string(declared) + " bytes but " +
                         std::to_string(extras.icc.size()) +
                         " are stored; the malformed profile is left out");
                extras.icc.clear();
            }
        }
    }
    extras.metadata = Formats::MetadataForOutput(
        image.metadata, options.applyTransforms && OrientedByProperties(image.transforms),
        options.stripMetadata);
    for (const std::string& warning : extras.metadata.warnings) {
        Warn(options, path, warning);
    }
    return extras;
}

Formats::JpegOptions JpegOptionsFor(const OutputExtras& extras, const std::string& path,
                                    const WriteOptions& options) {
    Formats::JpegOptions jpeg;
    jpeg.quality = options.quality;
    jpeg.icc = extras.icc;
    jpeg.threads = options.threads;
    std::vector<std::string> warnings;
    jpeg.markers = Formats::JpegMetadataMarkers(extras.metadata, warnings);
    for (const std::string& warning : warnings) {
        Warn(options, path, warning);
    }
    return jpeg;
}

// The gain map for this output, turned, cropped and scaled as the photo is. Throws GainMapError
// (or what its decode threw) when it cannot go with the photo.
Image::RgbImage GainMapFor(const Image::YuvView& view, const std::vector<Heif::HeifTransform>& transforms,
                           const WriteOptions& options) {
    return GainMapForScaledOutput(options.gainMap->Wait(), view.width, view.height, transforms, options.scale,
                                  options.threads);
}

// The Ultra HDR JPEG's gain map JPEG: of the decoded plane read in place where the photo is written
// as coded, else of the gain map turned, cropped and scaled as the photo is.
std::vector<uint8_t> GainMapJpegFor(const Image::YuvView& view,
                                    const std::vector<Heif::HeifTransform>& transforms,
                                    const WriteOptions& options, const GainMap::GainMapMetadata& metadata) {
    const DecodedGainMap& gainMap = options.gainMap->Wait();
    if (const std::optional<IsoPlane> plane =
            IsoPlaneAsCoded(gainMap, view.width, view.height, transforms, options.scale)) {
        return GainMap::GainMapJpeg(plane->plane, plane->iso, metadata, options.quality);
    }
    return GainMap::GainMapJpeg(GainMapFor(view, transforms, options), metadata, options.quality);
}

void WriteDecodedPicture(const DecodedImage& image, const std::string& path, OutputFormat format,
                         const WriteOptions& options);

// What cost the gain map after the primary was written: the file is written again without it.
class GainMapLeftOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JPEG options of an Ultra HDR JPEG: the photo's EXIF, its XMP with the gain map's directory,
// the gain map JPEG joined at the end. The gain map is made ready and coded on a thread of its own
// while the primary is coded. Nothing (with a warning) when the gain map cannot go with the photo.
std::optional<Formats::JpegOptions> UltraHdrOptions(const Image::YuvView& view,
                                                    const std::vector<Heif::HeifTransform>& transforms,
                                                    OutputExtras extras, const std::string& path,
                                                    const WriteOptions& options) {
    try {
        const GainMap::GainMapMetadata& metadata = options.gainMap->Description().metadata;
        if (metadata.BaseIsHdr()) {
            throw GainMap::GainMapError("its base picture is the HDR one, which this writer does not render");
        }
        const std::string photoXmp(extras.metadata.xmp.begin(), extras.metadata.xmp.end());
        const std::string xmp = GainMap::PrimaryPictureXmp(photoXmp, 0);
        extras.metadata.xmp.assign(xmp.begin(), xmp.end());
        Formats::JpegOptions jpegOptions = JpegOptionsFor(extras, path, options);
        const std::shared_future<std::vector<uint8_t>> jpeg =
            std::async(std::launch::async, [view, transforms, options, metadata] {
                return GainMapJpegFor(view, transforms, options, metadata);
            }).share();
        GainMap::JoinGainMap(jpegOptions, [jpeg] {
            try {
                return jpeg.get();
            } catch (const std::exception& error) {
                throw GainMapLeftOut(error.what());
            }
        });
        return jpegOptions;
    } catch (const std::exception& error) {
        Warn(options, path, std::string("the HDR gain map is left out: ") + error.what());
        return std::nullopt;
    }
}

// The picture rendered with its gain map for --hdr: 16-bit BT.2100 PQ R'G'B' (or grey) in the
// photo's primaries, turned and scaled as the SDR output would be. Nothing (with a warning) when
// the gain map cannot go with the picture: the SDR output is written instead.
std::optional<Image::RgbImage> RenderedHdr(const DecodedImage& image, const Image::YuvView& view,
                                           const Pixels::YuvToRgbConversion& conversion,
                                           const std::vector<Heif::HeifTransform>& transforms,
                                           const std::string& path, const WriteOptions& options) {
    std::optional<Image::RgbImage> gainMap;
    try {
        if (options.gainMap->Description().metadata.BaseIsHdr()) {
            throw GainMap::GainMapError("its base picture is the HDR one, which this writer does not render");
        }
        gainMap = GainMapFor(view, transforms, options);
    } catch (const std::exception& error) {
        Warn(options, path, std::string("the HDR gain map is left out: ") + error.what());
        return std::nullopt;
    }
    // The rendering converts the whole picture at once: a grid written while its tiles decode
    // waits for the last of them.
    if (options.decoding) {
        options.decoding(0, 0, UINT32_MAX, UINT32_MAX);
    }
    const Image::RgbImage sdr =
        DecodedRgb(image, view, conversion, transforms, options.scale, false, options.threads);
    const GainMap::GainMapMetadata& metadata = options.gainMap->Description().metadata;
    return GainMap::RenderHdrPq(sdr, *gainMap, metadata,
                                GainMap::RenderingHeadroom(metadata, options.headroom), options.threads);
}

// --hdr PNG: 16-bit PQ with cICP (the photo's primaries), without the SDR ICC profile, which would
// contradict it. False when the SDR PNG is to be written instead.
bool WriteHdrPng(const DecodedImage& image, const Image::YuvView& view,
                 const Pixels::YuvToRgbConversion& conversion,
                 const std::vector<Heif::HeifTransform>& transforms, const OutputExtras& extras,
                 const std::string& path, const WriteOptions& options) {
    const std::optional<Image::RgbImage> hdr =
        RenderedHdr(image, view, conversion, transforms, path, options);
    if (!hdr) {
        return false;
    }
    if (image.alpha) {
        Warn(options, path, "the HDR PNG leaves the alpha channel out");
    }
    Formats::PngOptions png;
    png.compressionLevel = options.pngLevel;
    png.threads = options.threads;
    Formats::Cicp cicp;
    cicp.primaries = GainMap::CicpPrimaries(image.colour);
    cicp.transfer = 16;  // PQ
    cicp.matrix = 0;
    cicp.fullRange = 1;
    png.chunks = Formats::PngMetadataChunks(extras.metadata, cicp);
    Formats::WritePngFile(*hdr, path, png);
    return true;
}

// The coded picture's chroma where Y4M and the converter have it (4:4:4, 4:2:2, 4:2:0, grey),
// else 4:4:4, which loses nothing.
Image::YuvLayout HdrY4mLayout(const Image::YuvLayout& coded, int bitDepth) {
    Image::YuvLayout layout = coded;
    const bool known = coded.components == 1 || (coded.chromaShiftX == 1 && coded.chromaShiftY <= 1) ||
                       (coded.chromaShiftX == 0 && coded.chromaShiftY == 0);
    if (!known) {
        layout.chromaShiftX = 0;
        layout.chromaShiftY = 0;
    }
    layout.bitDepth = bitDepth;
    layout.fullRange = false;
    return layout;
}

// --hdr Y4M: the HDR PNG's picture as narrow-range BT.2100 PQ Y'CbCr (see HdrYcbcr.h). False when the
// SDR Y4M is to be written instead.
bool WriteHdrY4m(const DecodedImage& image, const Image::YuvView& view, const std::string& path,
                 const WriteOptions& options) {
    const std::vector<Heif::HeifTransform> transforms =
        options.applyTransforms ? EffectiveTransforms(image.transforms) : std::vector<Heif::HeifTransform>{};
    const std::optional<Image::RgbImage> hdr =
        RenderedHdr(image, view, ConversionOf(image, view, options.threads), transforms, path, options);
    if (!hdr) {
        return false;
    }
    const Image::YuvImage planes =
        GainMap::PqToYcbcr(*hdr, HdrY4mLayout(view.layout, options.hdrBits), options.threads);
    Formats::WriteY4mFile(planes.View(), path);
    return true;
}

}  // namespace

bool LosesAlpha(const DecodedImage& image, OutputFormat format) {
    return image.alpha && format != OutputFormat::Png;
}

void WriteDecodedImage(const DecodedImage& image, const std::string& path, OutputFormat format,
                       const WriteOptions& options) {
    if (format == OutputFormat::Jpeg && options.gainMap && options.gainMapUse == GainMapUse::Keep) {
        try {
            WriteDecodedPicture(image, path, format, options);
        } catch (const GainMapLeftOut& error) {
            // The picture is whole by now: the write waited for every sample before its end.
            Warn(options, path, std::string("the HDR gain map is left out: ") + error.what());
            WriteOptions sdr = options;
            sdr.gainMap = nullptr;
            sdr.decoding = {};
            WriteDecodedPicture(image, path, format, sdr);
        }
        return;
    }
    WriteDecodedPicture(image, path, format, options);
}

namespace {

void WriteDecodedPicture(const DecodedImage& image, const std::string& path, OutputFormat format,
                         const WriteOptions& options) {
    Image::YuvView view = Image::ViewOf(*image.picture);
    std::vector<Heif::HeifTransform> transforms =
        options.applyTransforms ? EffectiveTransforms(image.transforms) : std::vector<Heif::HeifTransform>{};
    const bool scaling = options.scale.Given();
    const bool withAlpha = image.alpha && format == OutputFormat::Png;
    const bool streams = format != OutputFormat::Y4m && !scaling;
    if (options.decoding && !streams) {
        options.decoding(0, 0, UINT32_MAX, UINT32_MAX);
    }
    if (format == OutputFormat::Y4m) {
        if (options.gainMap && options.gainMapUse == GainMapUse::Hdr &&
            WriteHdrY4m(image, view, path, options)) {
            return;
        }
        if (view.layout.components == 3 &&
            ConversionOf(image, view, options.threads).matrix == Image::H273::kMatrixIdentity) {
            Warn(options, path, kGbrInY4mWarning);
        }
        std::optional<Pixels::ScaledOutput> scaled;
        if (scaling) {
            Image::CheckPlanes(view);
            scaled = Pixels::ScaleForOutput(view, transforms, options.scale, options.threads);
            view = scaled->picture.view;
            transforms = EffectiveTransforms(scaled->transforms);
        }
        const bool transform = !transforms.empty();
        if (transform) {
            WriteTransformedY4mFile(view, transforms, path, options.threads);
        } else {
            Formats::WriteY4mFile(view, path);
        }
        return;
    }
    const Pixels::YuvToRgbConversion conversion = ConversionOf(image, view, options.threads);
    const OutputExtras extras = ExtrasFor(image, path, options);
    if (format == OutputFormat::Png && options.gainMap && options.gainMapUse == GainMapUse::Hdr) {
        if (WriteHdrPng(image, view, conversion, transforms, extras, path, options)) {
            return;
        }
    }
    std::optional<Formats::JpegOptions> jpegOptions;
    if (format == OutputFormat::Jpeg) {
        if (options.gainMap && options.gainMapUse == GainMapUse::Keep) {
            jpegOptions = UltraHdrOptions(view, transforms, extras, path, options);
        }
        if (!jpegOptions) {
            jpegOptions = JpegOptionsFor(extras, path, options);
        }
    }
    if (format == OutputFormat::Jpeg && !scaling && transforms.empty() && IsJpegYcbcr(view, conversion)) {
        WriteYuvJpegFile(view, path, *jpegOptions, options.decoding);
        return;
    }
    // Converted (with the alpha attached) and turned band by band while the writer codes them: the RGB
    // picture is never held whole. A scaled picture is made whole first, at its output size, and
    // turned as the writer asks for its rows.
    const Pixels::RgbRows rows = [&] {
        if (streams && withAlpha) {
            return Pixels::RgbRows(view, conversion, transforms, Image::ViewOf(*image.alpha),
                                   image.alphaKind == Image::AlphaKind::Premultiplied);
        }
        if (streams) {
            return Pixels::RgbRows(view, conversion, transforms, options.decoding);
        }
        Decode::UnturnedRgb scaled =
            DecodedRgbToTurn(image, view, conversion, transforms, options.scale, withAlpha, options.threads);
        return Pixels::RgbRows(std::move(scaled.picture), scaled.transforms);
    }();
    if (format == OutputFormat::Png) {
        Formats::PngOptions png;
        png.compressionLevel = options.pngLevel;
        png.threads = options.threads;
        png.icc = extras.icc;
        png.chunks = Formats::PngMetadataChunks(extras.metadata, Formats::CicpForPng(image.colour));
        for (const auto& [keyword, text] : options.pngText) {
            png.chunks.push_back(Formats::PngTextChunk(keyword, text));
        }
        Formats::WritePngFile(rows, path, png);
    } else {
        Formats::WriteJpegFile(rows, path, *jpegOptions);
    }
}

}  // namespace

}  // namespace Tessellix::Decode
