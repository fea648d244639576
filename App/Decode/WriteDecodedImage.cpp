#include "App/Decode/WriteDecodedImage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "App/Decode/DecodedRgb.h"
#include "App/Decode/TransformedY4m.h"
#include "App/Decode/YuvJpeg.h"
#include "App/Formats/JpegWriter.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Formats/PngWriter.h"
#include "App/Formats/Y4mWriter.h"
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

}  // namespace

bool LosesAlpha(const DecodedImage& image, OutputFormat format) {
    return image.alpha && format != OutputFormat::Png;
}

void WriteDecodedImage(const DecodedImage& image, const std::string& path, OutputFormat format,
                       const WriteOptions& options) {
    Image::YuvView view = Image::ViewOf(*image.picture);
    std::vector<Heif::HeifTransform> transforms =
        options.applyTransforms ? EffectiveTransforms(image.transforms) : std::vector<Heif::HeifTransform>{};
    const bool scaling = options.scale.Given();
    const bool withAlpha = image.alpha && format == OutputFormat::Png;
    const bool streams = format != OutputFormat::Y4m && !scaling && !withAlpha;
    if (options.decoding && !streams) {
        options.decoding(0, 0, UINT32_MAX, UINT32_MAX);
    }
    if (format == OutputFormat::Y4m) {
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
    if (format == OutputFormat::Jpeg && !scaling && transforms.empty() && IsJpegYcbcr(view, conversion)) {
        WriteYuvJpegFile(view, path, JpegOptionsFor(extras, path, options), options.decoding);
        return;
    }
    // Converted and turned band by band while the writer codes them: the RGB picture is never held
    // whole. A scaled picture, or one with alpha, is made whole first (the alpha attached before the
    // transforms, so that it turns and crops with the picture).
    const Pixels::RgbRows rows = [&] {
        if (streams) {
            return Pixels::RgbRows(view, conversion, transforms, options.decoding);
        }
        return Pixels::RgbRows(
            DecodedRgb(image, view, conversion, transforms, options.scale, withAlpha, options.threads));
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
        Formats::WriteJpegFile(rows, path, JpegOptionsFor(extras, path, options));
    }
}

}  // namespace Tessellix::Decode
