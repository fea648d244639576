/*
 * Carries the public decoder calls over to the internal reader, decoder, gain map and writing
 * code. Opening builds a shared State around the parsed file, and the const methods of File then
 * work from that State without reopening anything. Work that can fail runs inside ForFile, which
 * turns exceptions into Error with the file's name. A request first goes through PlanOf, which
 * settles the item, the size and the options, and only then are pixels decoded, converted and
 * handed back as a Picture or written out. A Picture points at samples that its storage member
 * keeps alive, except after DecodeInto, where they lie in the caller's buffer.
 */
#include "App/Api/Decoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/DecodedRgb.h"
#include "App/Decode/GainMapOutput.h"
#include "App/Decode/PeakMemory.h"
#include "App/Decode/ScaleSource.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Files/AtomicFile.h"
#include "App/Files/KeptOutput.h"
#include "App/Files/SameFile.h"
#include "App/Formats/OutputMetadata.h"
#include "App/GainMap/HdrRendering.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifMetadata.h"
#include "App/Heif/HevcSps.h"
#include "App/Image/ImageError.h"
#include "App/Pixels/ScalePlan.h"
#include "App/Pixels/Transforms.h"
#include "App/System/Failure.h"
#include "App/System/LibraryLog.h"

namespace Tessellix::Api {

// The opened file, and whether it was opened by a path (an output may not replace it).
struct File::State {
    // Prefix of failures and warnings. When fromPath is set it is also the path that Write
    // compares with the output's path.
    std::string name;
    bool fromPath = false;
    // Null until Opened has run its reader. If the reading throws, no File is made, so the methods
    // of File can dereference it unchecked.
    std::unique_ptr<Heif::HeifFile> file;
};

namespace {

// One flag for the whole process. It is spent by the first opening of a file or the first
// ShowLibraryLog, whichever comes first.
std::once_flag g_libraryLogChosen;

// FFmpeg and glog stay silent unless the program chose otherwise (ShowLibraryLog): every failure
// that matters reaches the caller as an Error.
void QuietLibraries() {
    // Later openings do nothing here, so a choice made through ShowLibraryLog between two openings
    // stays in force.
    std::call_once(g_libraryLogChosen, [] { System::ConfigureLibraryLogging(false); });
}

// The tool's one line for a failure with this file, "FILE: what went wrong", with its details.
void ForFile(const File::State& state, const std::function<void()>& work) {
    // Callers of the public interface have one exception type to catch: whatever derives from
    // std::exception leaves as Error. An exception with a meaning of its own, such as
    // KeptExistingFile in Write, has to be caught inside `work`, before it gets here.
    try {
        System::ForFile(state.name, work);
    } catch (const std::exception& failure) {
        throw Error(System::FailureLine(failure), System::FailureDetails(failure));
    }
}

// A limit of 0 keeps the reader's own default, so 0 cannot be used to forbid something. With
// maxItems = 500 and the rest 0, only maxItems changes.
Heif::HeifLimits ReaderLimits(const Limits& limits) {
    Heif::HeifLimits reader;
    // Each row pairs a given value with a pointer to the reader's field for it. A limit added to
    // the public struct has no effect until it has a row here.
    const std::pair<uint64_t, uint64_t Heif::HeifLimits::*> given[] = {
        {limits.maxPixels, &Heif::HeifLimits::maxPixels},
        {limits.maxTilesPerGrid, &Heif::HeifLimits::maxTilesPerGrid},
        {limits.maxItems, &Heif::HeifLimits::maxItems},
        {limits.maxMetadataBytes, &Heif::HeifLimits::maxMetadataBytes},
        {limits.maxAssociationsPerItem, &Heif::HeifLimits::maxAssociationsPerItem},
        {limits.maxBoxDepth, &Heif::HeifLimits::maxBoxDepth},
        {limits.maxInputBytes, &Heif::HeifLimits::maxInputBytes}};
    for (const auto& [value, field] : given) {
        if (value != 0) {
            reader.*field = value;
        }
    }
    return reader;
}

// `read` makes the reader of the file, under ForFile's one-line failures.
std::shared_ptr<File::State> Opened(std::shared_ptr<File::State> state,
                                    const std::function<std::unique_ptr<Heif::HeifFile>()>& read) {
    // Comes before `read`, so that the logging default is in place before any work on the file
    // starts.
    QuietLibraries();
    // The state is still writable here. File takes it as a pointer to const, so the reader is set
    // once and not replaced afterwards.
    ForFile(*state, [&] { state->file = read(); });
    return state;
}

// Largest side a request may ask for: 65535 passes and 65536 is refused.
constexpr uint32_t kMaxSide = 65535;

// What to decode, and at which size: a scaled photo decodes a thumbnail that is large enough.
struct DecodePlan {
    // Its item may differ from the requested one: for a scaled photo it names the image that the
    // pixels are taken from.
    Tessellix::Decode::DecodeOptions options;
    // The scaling still to be done to the decoded picture. When another source was chosen, it is
    // stated for that source and not for the photo, so it belongs together with options.item.
    Pixels::ScaleRequest scale;
};

// Whether `item` written at its own size (turned as written when `transformed`) is no larger than
// `scale` would make it.
bool FitsAlready(const Heif::HeifFile& file, Heif::ItemId item, const Pixels::ScaleRequest& scale,
                 bool transformed) {
    // Works from descriptions alone, without decoding. Both plans use the same transforms, so a
    // quarter turn swaps the sides in both and they stay comparable.
    const Heif::CodedImage image = Heif::DescribeShownImage(file, item);
    const std::vector<Heif::HeifTransform> transforms =
        transformed ? image.transforms : std::vector<Heif::HeifTransform>();
    const Pixels::ScalePlan asked = Pixels::PlanScaledOutput(image.width, image.height, transforms, scale);
    // An empty request plans the image at its own size.
    const Pixels::ScalePlan own = Pixels::PlanScaledOutput(image.width, image.height, transforms, {});
    // Both sides must reach the image's own, and equal counts as fitting. For a 4000x3000 image, a
    // plan of 8000x6000 or 4000x3000 gives true and one of 2000x1500 gives false.
    return asked.outputWidth >= own.outputWidth && asked.outputHeight >= own.outputHeight;
}

// Makes the plan that decoding, gain maps and writing share. The sides are checked before any
// search for a source, and the scale is settled last because choosing a source replaces it.
DecodePlan PlanOf(const Heif::HeifFile& file, const DecodeRequest& request) {
    DecodePlan plan;
    // Without an item in the request, options.item stays unset unless a source for scaling is
    // chosen below.
    if (request.item) {
        plan.options.item = *request.item;
    }
    plan.options.thumbnail = request.thumbnail;
    plan.options.auxiliary = request.auxiliary;
    plan.options.threads = request.threads;
    plan.options.greyForDamagedTiles = request.fillDamagedTiles;
    // A side of 0 means that it was not given, so it passes this check.
    if (request.width > kMaxSide || request.height > kMaxSide) {
        file.Fail("a scaled size of " + std::to_string(request.width) + "x" + std::to_string(request.height) +
                  " asked for; sides are 1 to " + std::to_string(kMaxSide));
    }
    plan.scale.width = request.width;
    plan.scale.height = request.height;
    // An exact size needs both sides. A request for 800x0 with exactSize set is planned as an
    // ordinary scaled size.
    plan.scale.exact = request.exactSize && request.width != 0 && request.height != 0;
    // Only the photo itself may be swapped for another source. A thumbnail or an auxiliary image
    // asked for by name is decoded as it is and scaled from its own pixels.
    if (plan.scale.Given() && !request.thumbnail && request.auxiliary.empty()) {
        const Heif::ItemId item = request.item.value_or(file.Model().primaryId);
        // An image that is already small enough keeps its own size: the scale is emptied and no
        // other source is looked for. An exact size never takes this way out, even when it
        // enlarges.
        if (request.shrinkOnly && !plan.scale.exact &&
            FitsAlready(file, item, plan.scale, request.applyTransforms)) {
            plan.scale = {};
            return plan;
        }
        const Decode::ScaleSource source =
            Decode::ImageForScaledOutput(file, item, plan.scale, request.applyTransforms);
        // The item and the request are taken over together. The caller's scale applied to another
        // source, or the new scale applied to the photo, would describe the wrong picture.
        plan.options.item = source.item;
        plan.scale = source.request;
    }
    // Set after the choice of a source, because that assigned plan.scale as a whole and would have
    // overwritten a flag set earlier.
    plan.scale.preview = request.preview;
    return plan;
}

// Starts decoding the gain map of the photo `request` names, or nothing when it has none. Gain maps
// passed over are said through `warn` (without the file's name), with `sdr` for the photo left
// without one.
std::shared_ptr<const Tessellix::Decode::PendingGainMap> PendingGainMapOf(
    const Heif::HeifFile& file, const DecodeRequest& request, const DecodePlan& plan,
    const std::function<void(const std::string&)>& warn, const std::string& sdr) {
    // Searches from the photo the caller named and not from plan.options.item, which may by now be
    // a thumbnail picked for the scaled size.
    const Heif::GainMapSearch search =
        Heif::FindHeifGainMap(file, request.item.value_or(file.Model().primaryId));
    for (const std::string& warning : search.warnings) {
        // The ending tells the reader what became of the photo: another gain map was used after
        // all, or none was left and `sdr` says how the photo comes out.
        warn(warning + (search.gainMap ? "; passed over for the other gain map" : "; " + sdr));
    }
    if (!search.gainMap) {
        return {};
    }
    return std::make_shared<const Tessellix::Decode::PendingGainMap>(file, *search.gainMap, plan.options);
}

// Starts decoding the gain map that the output takes (an Ultra HDR JPEG's, an HDR PNG's), or
// nothing.
std::shared_ptr<const Tessellix::Decode::PendingGainMap> StartGainMap(
    const Heif::HeifFile& file, const std::string& name, const DecodeRequest& request,
    const WriteRequest& write, const DecodePlan& plan, const std::function<void(const std::string&)>& warn) {
    const bool jpeg = write.format == OutputFormat::Jpeg;
    // Refused before the search, so that the request fails at once and not after a decode.
    if (write.gainMap == GainMapOutput::Hdr && write.format == OutputFormat::Jpeg) {
        file.Fail("HDR output is written as PNG or Y4M (a JPEG keeps the gain map as an Ultra HDR JPEG)");
    }
    // Keep matters only for a JPEG: a PNG or Y4M with Keep starts no gain map decode. Hdr wants
    // one for both of those formats.
    const bool wanted = (jpeg && write.gainMap == GainMapOutput::Keep) || write.gainMap == GainMapOutput::Hdr;
    // Gain maps belong to the photo, so a thumbnail or an auxiliary image is written without one.
    if (!wanted || request.thumbnail || !request.auxiliary.empty()) {
        return {};
    }
    auto pending = PendingGainMapOf(
        file, request, plan, [&](const std::string& line) { warn("tessellix: " + name + ": " + line); },
        "the photo is written SDR");
    // Only an HDR request is told that there is no gain map. For a JPEG with Keep that is the
    // ordinary case, and it passes without a word.
    if (!pending && write.gainMap == GainMapOutput::Hdr) {
        warn("tessellix: " + name + ": the image has no HDR gain map; the " +
             (write.format == OutputFormat::Y4m ? "Y4M" : "PNG") + " is SDR");
    }
    return pending;
}

// Reads just the metadata, transforms and colour of `image`, never its picture. MetadataOf relies
// on this when it passes an image that was not decoded.
Metadata MetadataOfImage(const Tessellix::Decode::DecodedImage& image, bool applyTransforms) {
    Metadata metadata;
    // As the tool writes it: the EXIF orientation says 1 once the pixels are turned.
    Tessellix::Metadata::ImageMetadata output = Tessellix::Formats::MetadataForOutput(
        image.metadata, applyTransforms && Tessellix::Decode::OrientedByProperties(image.transforms), false);
    metadata.exif = std::move(output.exif);
    metadata.xmp = std::move(output.xmp);
    // The ICC profile comes from the image's colour description, while EXIF and XMP come from the
    // metadata prepared for output.
    metadata.icc = image.colour.icc;
    // Warnings from reading the metadata come first, then those from preparing it for output.
    metadata.warnings = image.metadata.warnings;
    metadata.warnings.insert(metadata.warnings.end(), output.warnings.begin(), output.warnings.end());
    return metadata;
}

// Wraps the image without copying its samples: data points into the image, and storage holds the
// reference that keeps it alive.
Picture PictureOf(std::shared_ptr<Image::RgbImage> rgb) {
    Picture picture;
    picture.width = rgb->Width();
    picture.height = rgb->Height();
    picture.channels = rgb->Channels();
    picture.bitDepth = rgb->BitDepth();
    picture.rowBytes = rgb->RowBytes();
    picture.data = rgb->Row(0);
    // Moved last, since the lines above still read through `rgb`.
    picture.storage = std::move(rgb);
    return picture;
}

// The plain decode: plan, decode to YUV, then convert, turn and scale to RGB in one call. The
// metadata is added at the end with the same applyTransforms, so that its orientation agrees with
// the pixels.
Picture Decoded(const Heif::HeifFile& file, const DecodeRequest& request) {
    const DecodePlan plan = PlanOf(file, request);
    const Tessellix::Decode::DecodedImage image = DecodeHeifImage(file, plan.options);
    const Image::YuvView view = Image::ViewOf(*image.picture);
    // With transforms off an empty list is passed, which leaves the picture as coded.
    const std::vector<Heif::HeifTransform> transforms =
        request.applyTransforms ? Tessellix::Decode::EffectiveTransforms(image.transforms)
                                : std::vector<Heif::HeifTransform>{};
    // Alpha is asked for only when the caller wants it and the image has it, so an opaque photo is
    // converted without alpha even if withAlpha is set.
    Picture picture = PictureOf(std::make_shared<Image::RgbImage>(Tessellix::Decode::DecodedRgb(
        image, view, Tessellix::Decode::ConversionOf(image, view, request.threads), transforms, plan.scale,
        request.withAlpha && image.alpha, request.threads)));
    picture.metadata = MetadataOfImage(image, request.applyTransforms);
    return picture;
}

// An overlay's pictures are coded as its first layer's are.
const Heif::HevcSpsSummary& CodingSps(const Heif::CodedImage& image) {
    // Recursive, so an overlay whose first layer is itself an overlay is followed down to a
    // picture of another kind. An overlay without layers answers with its own summary.
    if (image.kind == Heif::CodedImage::Overlay && !image.layers.empty()) {
        return CodingSps(image.layers.front());
    }
    return image.sps;
}

// What the file itself says of an image this decoder cannot decode: its size and relations.
ImageInfo UndecodableItem(const Heif::HeifFile& file, Heif::ItemId id, const Heif::HeifError& error) {
    const Heif::HeifItem& item = file.Item(id);
    ImageInfo info;
    info.id = id;
    info.type = item.type;
    info.primary = id == file.Model().primaryId;
    info.decodable = false;
    info.problem = file.ProblemOf(error);
    // The size property alone gives both the coded and the shown size, as no transforms are
    // applied here. Without that property the sizes keep their defaults.
    if (item.properties.ispe) {
        info.width = info.codedWidth = item.properties.ispe->width;
        info.height = info.codedHeight = item.properties.ispe->height;
    }
    // The first 'dimg' reference of a 'tmap' item is taken as its base image. The check for an
    // empty list must come first, because front() needs an element.
    if (item.type == "tmap" && !file.References(id, "dimg").empty()) {
        info.base = file.References(id, "dimg").front();
    }
    info.thumbnails = Heif::Thumbnails(file, id);
    return info;
}

// The index is the SPS's chroma format: 0 is monochrome (400), 1 is 420, 2 is 422 and 3 is 444. A
// larger value gives 420 instead of reading past the table.
int ChromaOf(const Heif::HevcSpsSummary& sps) {
    static const int kChroma[] = {400, 420, 422, 444};
    return sps.chromaFormat < 4 ? kChroma[sps.chromaFormat] : 420;
}

// Works in two stages. If the image cannot be described at all, UndecodableItem reports what the
// properties say. If it can be described but fails a later check, the sizes and relations are kept
// and only decodable and problem change.
ImageInfo DescribeItem(const Heif::HeifFile& file, Heif::ItemId id) {
    Heif::CodedImage coded;
    try {
        // A 'tmap' image shows its base image through both items' transforms.
        coded = Heif::DescribeShownImage(file, id);
    } catch (const Heif::HeifError& error) {
        // Listed all the same, so that one image of a kind this decoder does not decode leaves the
        // file's other images readable.
        return UndecodableItem(file, id, error);
    }
    ImageInfo info;
    info.id = id;
    // For a 'tmap' item the description is that of its base image, so coded.id differs from `id`
    // and names the base.
    if (file.Item(id).type == "tmap") {
        info.base = coded.id;
    }
    info.type = file.Item(id).type;
    info.primary = id == file.Model().primaryId;
    info.codedWidth = coded.width;
    info.codedHeight = coded.height;
    // The transforms decide the shown size: an image coded as 4032x3024 with a quarter turn is
    // shown as 3024x4032.
    const Pixels::PictureSize shown = Pixels::DisplaySize(coded.width, coded.height, coded.transforms);
    info.width = shown.width;
    info.height = shown.height;
    const Heif::HevcSpsSummary& sps = CodingSps(coded);
    // An empty error means that the summary was read, so its depth and chroma can be used without
    // asking the decoder.
    if (sps.error.empty()) {
        info.monochrome = sps.chromaFormat == 0;
        info.bitDepth = static_cast<int>(sps.bitDepthLuma);
        info.chroma = ChromaOf(sps);
        // Decodable as far as the checks decoding makes before its first picture can tell.
        try {
            Tessellix::Decode::CheckDecodable(file, coded);
        } catch (const Heif::HeifError& error) {
            info.decodable = false;
            info.problem = file.ProblemOf(error);
        }
    } else if (coded.codec == Heif::Codec::Hevc) {
        // An SPS that the summary cannot read (a record that FFmpeg reads all the same): the
        // pictures are described as the decoder will give them, or the image is not decodable.
        try {
            const Image::YuvLayout layout = Tessellix::Decode::DecoderLayout(file, coded);
            info.monochrome = layout.components == 1;
            info.bitDepth = layout.bitDepth;
            // Chroma is worked out from the plane count and the shifts, and the order counts. One
            // component is 400 whatever its shifts, no horizontal shift is 444, a horizontal shift
            // alone is 422, and both shifts are 420.
            info.chroma = layout.components == 1     ? 400
                          : layout.chromaShiftX == 0 ? 444
                          : layout.chromaShiftY == 0 ? 422
                                                     : 420;
        } catch (const Heif::HeifError& error) {
            info.decodable = false;
            info.problem = file.ProblemOf(error);
        }
    }
    // Filled in for images marked not decodable above too, so that their relations can still be
    // listed.
    info.hasAlpha = Heif::AlphaImage(file, id).has_value();
    info.thumbnails = Heif::Thumbnails(file, id);
    for (const Heif::AuxiliaryImage& auxiliary : Heif::AuxiliaryImages(file, id)) {
        info.auxiliary.push_back({auxiliary.id, auxiliary.type.urn, Heif::AuxiliaryName(auxiliary.type.urn)});
    }
    info.colour.nclx = coded.colour.hasNclx;
    info.colour.primaries = coded.colour.primaries;
    info.colour.transfer = coded.colour.transfer;
    info.colour.matrix = coded.colour.matrix;
    info.colour.fullRange = coded.colour.fullRange;
    // Only a grid has tiles to report; for other kinds tiling keeps its default.
    if (coded.kind == Heif::CodedImage::Grid) {
        info.tiling = {coded.grid.columns, coded.grid.rows, coded.tileSize.width, coded.tileSize.height};
    }
    return info;
}

// Copies what the search found into the public struct, without decoding the gain map's picture.
GainMapInfo InfoOf(const Heif::HeifGainMap& found) {
    GainMapInfo info;
    // Any kind other than Apple or Iso is reported as Samsung, so a new internal kind needs a
    // branch of its own here.
    info.kind = found.kind == GainMap::GainMapKind::Apple ? GainMapKind::Apple
                : found.kind == GainMap::GainMapKind::Iso ? GainMapKind::Iso
                                                          : GainMapKind::Samsung;
    info.picture = found.picture;
    info.toneMapItem = found.toneMapItem;
    info.baseHdrHeadroom = found.metadata.baseHdrHeadroom;
    info.alternateHdrHeadroom = found.metadata.alternateHdrHeadroom;
    info.useBaseColourSpace = found.metadata.useBaseColourSpace;
    // Emptied first, so that the list holds exactly the channels of this gain map and nothing the
    // struct starts with.
    info.channels.clear();
    for (const GainMap::GainMapChannel& channel : found.metadata.channels) {
        info.channels.push_back({channel.gainMapMin, channel.gainMapMax, channel.gamma, channel.baseOffset,
                                 channel.alternateOffset});
    }
    info.appleHeadroom = found.appleHeadroom;
    info.source = found.headroomSource;
    info.summary = GainMap::GainMapSummary(found);
    return info;
}

// A gain map belongs to a photo: a thumbnail or an auxiliary image asked for with one is refused.
void RefuseOtherPictures(const Heif::HeifFile& file, const DecodeRequest& request, const std::string& what) {
    // An empty `auxiliary` means that no auxiliary image was asked for. If both are asked for, the
    // message names the thumbnail.
    if (request.thumbnail || !request.auxiliary.empty()) {
        file.Fail(what + " is a photo's, not its " +
                  (request.thumbnail ? "thumbnail's" : "auxiliary image's") +
                  " (a scaled size picks a thumbnail that is large enough)");
    }
}

// The photo's picture as decoding gives it: its size as coded and its transforms, without
// decoding it.
struct PhotoLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Heif::HeifTransform> transforms;
};

// Takes the item that is really decoded. The transforms are left empty when they are not to be
// applied, just as the decoding functions do.
PhotoLayout LayoutOf(const Heif::HeifFile& file, Heif::ItemId item, bool applyTransforms) {
    const Heif::CodedImage image = Heif::DescribeShownImage(file, item);
    PhotoLayout layout{image.width, image.height, {}};
    if (applyTransforms) {
        layout.transforms = Tessellix::Decode::EffectiveTransforms(image.transforms);
    }
    return layout;
}

// Gives the gain map as a picture of its own, turned and scaled like the photo it belongs to,
// without decoding the photo.
Picture GainMapPicture(const Heif::HeifFile& file, const DecodeRequest& request) {
    RefuseOtherPictures(file, request, "a gain map");
    const Heif::ItemId photo = request.item.value_or(file.Model().primaryId);
    const Heif::GainMapSearch search = Heif::FindHeifGainMap(file, photo);
    // Checked before planning and decoding. The code below dereferences search.gainMap, so it
    // relies on Fail leaving by an exception.
    if (!search.gainMap) {
        file.Fail("item " + std::to_string(photo) + " has no HDR gain map" +
                  (search.warnings.empty() ? "" : " that can be read: " + search.warnings.front()));
    }
    const DecodePlan plan = PlanOf(file, request);
    // The layout is that of the planned image, because plan.scale is stated for it; the photo is
    // used only when the plan names no item.
    const PhotoLayout layout = LayoutOf(file, plan.options.item.value_or(photo), request.applyTransforms);
    // Stands outside the try below, so a failure to decode the gain map keeps its own message.
    // Only a failure to fit it to the photo gets the other wording.
    const Tessellix::Decode::DecodedGainMap decoded =
        Tessellix::Decode::DecodeGainMap(file, *search.gainMap, plan.options);
    try {
        return PictureOf(std::make_shared<Image::RgbImage>(Tessellix::Decode::GainMapForScaledOutput(
            decoded, layout.width, layout.height, layout.transforms, plan.scale, request.threads)));
    } catch (const GainMap::GainMapError& error) {
        file.Fail("the HDR gain map cannot go with the photo: " + std::string(error.what()));
    }
}

// One channel that leaves every picture as it is: the rendering of a photo without a gain map.
GainMap::GainMapMetadata NoGain() {
    // Gains are logarithms to base 2, so a minimum and maximum of 0 make every factor 2^0 = 1,
    // whatever the gain map's samples are.
    GainMap::GainMapMetadata metadata;
    metadata.channels = {{0.0, 0.0, 1.0, 0.0, 0.0}};
    return metadata;
}

// HDR samples of one of RenderHdrPq's, RenderHdrLinear's kinds.
Picture Rendered(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                 const GainMap::GainMapMetadata& metadata, double headroom, HdrTransfer transfer,
                 unsigned threads) {
    // PQ comes back as an integer image that owns its rows. The linear kind is rendered into a
    // float buffer allocated below.
    if (transfer == HdrTransfer::Pq) {
        return PictureOf(std::make_shared<Image::RgbImage>(
            GainMap::RenderHdrPq(sdr, gainMap, metadata, headroom, threads)));
    }
    const int channels = GainMap::RenderedChannels(sdr);
    // Counted in floats, not bytes: a picture 4000 wide with 3 channels has 12000 floats in a row,
    // and its rowBytes is 48000. The width is widened to size_t before multiplying, so the product
    // is not cut to 32 bits.
    const std::size_t rowFloats = std::size_t(sdr.Width()) * channels;
    auto samples = std::make_shared<std::vector<float>>(rowFloats * sdr.Height());
    GainMap::RenderHdrLinear(sdr, gainMap, metadata, headroom, samples->data(), rowFloats, threads);
    Picture picture;
    picture.width = sdr.Width();
    picture.height = sdr.Height();
    picture.channels = channels;
    picture.bitDepth = 32;
    picture.rowBytes = rowFloats * sizeof(float);
    // Picture hands out bytes, so a reader of the linear kind has to treat them as floats, with
    // bitDepth 32 as the sign. Moving the shared pointer on the next line does not move the
    // samples.
    picture.data = reinterpret_cast<const uint8_t*>(samples->data());
    picture.storage = std::move(samples);
    return picture;
}

// Decodes the photo to SDR, then renders it with its gain map. Trouble with the gain map becomes a
// warning and the result still has the requested HDR sample kind; trouble with the photo itself
// fails the call.
Picture HdrPicture(const Heif::HeifFile& file, const DecodeRequest& asked, const HdrRequest& hdr) {
    RefuseOtherPictures(file, asked, "an HDR rendering");
    // A 'tmap' image is its base image, shown through the 'tmap' item's transforms too, rendered
    // with the gain map.
    const DecodeRequest& request = asked;
    // Accepts 0 or a finite value above 1. So 1, 0.5, negative values and infinity are refused,
    // and NaN is too, since it differs from 0 but is not greater than 1.
    if (hdr.headroom != 0 && !(hdr.headroom > 1 && std::isfinite(hdr.headroom))) {
        std::ostringstream given;
        given << hdr.headroom;
        file.Fail("a headroom of " + given.str() +
                  " asked for; it is above 1 (the ratio of a display's peak white to SDR white), or 0 "
                  "for the photo's own");
    }
    const DecodePlan plan = PlanOf(file, request);
    std::vector<std::string> warnings;
    // As the tool's HDR PNG takes it: decoded on a thread of its own while the photo decodes.
    const std::shared_ptr<const Tessellix::Decode::PendingGainMap> pending = PendingGainMapOf(
        file, request, plan, [&](const std::string& line) { warnings.push_back(line); },
        "the photo is rendered SDR");
    const Tessellix::Decode::DecodedImage image = DecodeHeifImage(file, plan.options);
    const Image::YuvView view = Image::ViewOf(*image.picture);
    const std::vector<Heif::HeifTransform> transforms =
        request.applyTransforms ? Tessellix::Decode::EffectiveTransforms(image.transforms)
                                : std::vector<Heif::HeifTransform>{};
    // Converted without alpha, whatever request.withAlpha says; the rendering takes its channels
    // from this picture.
    const Image::RgbImage sdr = Tessellix::Decode::DecodedRgb(
        image, view, Tessellix::Decode::ConversionOf(image, view, request.threads), transforms, plan.scale,
        false, request.threads);
    std::optional<Image::RgbImage> gainMap;
    if (pending) {
        try {
            // Read from the description, before Wait, so no time goes into waiting for a map that
            // will not be used. The throw leads to the catch below, which makes a warning of it.
            if (pending->Description().metadata.BaseIsHdr()) {
                throw GainMap::GainMapError("its base picture is the HDR one, which is not rendered");
            }
            // Uses the photo's decoded size, transforms and scale, so that the gain map is laid
            // out like the SDR picture it is combined with.
            gainMap = Tessellix::Decode::GainMapForScaledOutput(pending->Wait(), view.width, view.height,
                                                                transforms, plan.scale, request.threads);
        } catch (const std::exception& error) {
            warnings.push_back(std::string("the HDR gain map is left out: ") + error.what());
        }
    }
    Picture picture;
    if (gainMap) {
        const GainMap::GainMapMetadata& metadata = pending->Description().metadata;
        // A requested headroom of 0 is passed on as it is and stands for the photo's own.
        picture = Rendered(sdr, *gainMap, metadata, GainMap::RenderingHeadroom(metadata, hdr.headroom),
                           hdr.transfer, request.threads);
    } else {
        // A single 8-bit pixel of 0 is enough as a gain map here, because NoGain leaves the
        // picture unchanged for any sample. The same rendering path then gives the same sample
        // layout as with a real gain map.
        Image::RgbImage none(1, 1, 1, 8);
        none.Row(0)[0] = 0;
        picture = Rendered(sdr, none, NoGain(), 0, hdr.transfer, request.threads);
    }
    picture.metadata = MetadataOfImage(image, request.applyTransforms);
    // Gain map warnings follow those of the metadata, which MetadataOfImage has just put in place.
    picture.metadata.warnings.insert(picture.metadata.warnings.end(), warnings.begin(), warnings.end());
    return picture;
}

// Anything but Png and Jpeg becomes Y4m. ApiFormat is the reverse, so a new format has to be added
// to both.
Tessellix::Decode::OutputFormat InternalFormat(OutputFormat format) {
    return format == OutputFormat::Png    ? Tessellix::Decode::OutputFormat::Png
           : format == OutputFormat::Jpeg ? Tessellix::Decode::OutputFormat::Jpeg
                                          : Tessellix::Decode::OutputFormat::Y4m;
}

}  // namespace

File::File(std::shared_ptr<const State> state) : m_state(std::move(state)) {}

File File::Open(const std::string& path, const Limits& limits) {
    auto state = std::make_shared<State>();
    // The path serves as the name too, and fromPath lets Write refuse an output that would replace
    // this very file.
    state->name = path;
    state->fromPath = true;
    // The lambda holds references to the arguments, which is enough because Opened runs it before
    // returning.
    return File(Opened(std::move(state),
                       [&] { return std::make_unique<Heif::HeifFile>(path, ReaderLimits(limits)); }));
}

File File::OpenHead(const std::string& path, const Limits& limits) {
    auto state = std::make_shared<State>();
    state->name = path;
    state->fromPath = true;
    return File(Opened(std::move(state), [&] {
        // Resolved once, because the same limits both cap the reading of the head and go on to the
        // parser.
        const Heif::HeifLimits reader = ReaderLimits(limits);
        return std::make_unique<Heif::HeifFile>(Heif::ReadHeifHead(path, reader.maxInputBytes), path, reader);
    }));
}

File File::OpenMemory(const void* bytes, std::size_t size, const std::string& name, const Limits& limits) {
    auto state = std::make_shared<State>();
    // Only a label for messages. fromPath stays false, so Write does not compare it with the
    // output's path even if it looks like one.
    state->name = name;
    return File(Opened(std::move(state), [&] {
        return std::make_unique<Heif::HeifFile>(Files::FileBytes(bytes, size), name, ReaderLimits(limits));
    }));
}

File File::OpenDescriptor(int descriptor, const std::string& name, const Limits& limits) {
    auto state = std::make_shared<State>();
    // As with OpenMemory, the name is a label and not a path to compare.
    state->name = name;
    return File(Opened(std::move(state), [&] {
        const Heif::HeifLimits reader = ReaderLimits(limits);
        return std::make_unique<Heif::HeifFile>(Heif::ReadHeifBytes(descriptor, name, reader.maxInputBytes),
                                                name, reader);
    }));
}

const std::string& File::Name() const {
    return m_state->name;
}

uint32_t File::PrimaryId() const {
    // Reads a field of the model parsed at opening, so it does not go through ForFile.
    return m_state->file->Model().primaryId;
}

std::vector<ImageInfo> File::Images() const {
    // ForFile's work returns nothing, so the result is declared outside and filled by reference.
    // The other methods of File follow the same pattern.
    std::vector<ImageInfo> images;
    ForFile(*m_state, [&] {
        for (const Heif::ItemId id : Heif::TopLevelImages(*m_state->file)) {
            images.push_back(DescribeItem(*m_state->file, id));
        }
    });
    return images;
}

ImageInfo File::Describe(uint32_t item) const {
    ImageInfo info;
    // Takes any item id, not just those that Images lists.
    ForFile(*m_state, [&] { info = DescribeItem(*m_state->file, item); });
    return info;
}

Picture File::Decode(const DecodeRequest& request) const {
    Picture picture;
    ForFile(*m_state, [&] { picture = Decoded(*m_state->file, request); });
    return picture;
}

// Decodes into memory of its own first and then copies, so for a while both the picture and the
// caller's buffer are in use. Nothing is written to the buffer unless the whole picture fits.
Picture File::DecodeInto(const DecodeRequest& request, void* buffer, std::size_t rowBytes,
                         std::size_t size) const {
    Picture picture = Decode(request);
    // The last row needs no padding after it. A picture of 100 rows of 300 bytes, in a buffer with
    // rows of 320, needs 320 * 99 + 300 = 31980 bytes and not 32000. A height of 0 needs none, and
    // testing for it first keeps height - 1 from wrapping around.
    const std::size_t needed = picture.height == 0 ? 0 : rowBytes * (picture.height - 1) + picture.rowBytes;
    if (rowBytes < picture.rowBytes || size < needed || buffer == nullptr) {
        // Thrown outside ForFile, so the file's name is put in front by hand.
        throw Error(m_state->name + ": the buffer of " + std::to_string(size) + " bytes in rows of " +
                    std::to_string(rowBytes) + " cannot hold the " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + " picture (rows of " + std::to_string(picture.rowBytes) +
                    " bytes)");
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t y = 0; y < picture.height; ++y) {
        // Copied row by row, because the caller's rows may be longer than the picture's. The bytes
        // between rows are left untouched.
        std::memcpy(out + rowBytes * y, picture.data + picture.rowBytes * y, picture.rowBytes);
    }
    // The picture is pointed at the caller's buffer before its own storage is released. From then
    // on it is valid only as long as that buffer.
    picture.data = out;
    picture.rowBytes = rowBytes;
    picture.storage.reset();
    return picture;
}

YuvPicture File::DecodeYuv(const DecodeRequest& request) const {
    YuvPicture yuv;
    ForFile(*m_state, [&] {
        DecodeRequest asCoded = request;
        // Without a size, PlanOf neither swaps the photo for a smaller source nor plans scaling,
        // so the planes are those of the image asked for.
        asCoded.width = asCoded.height = 0;
        const Tessellix::Decode::DecodedImage image =
            DecodeHeifImage(*m_state->file, PlanOf(*m_state->file, asCoded).options);
        const Image::YuvView view = Image::ViewOf(*image.picture);
        // Checked before the copying below, which reads every row of every plane.
        Image::CheckPlanes(view);
        yuv.width = view.width;
        yuv.height = view.height;
        yuv.components = view.layout.components;
        yuv.chromaShiftX = view.layout.chromaShiftX;
        yuv.chromaShiftY = view.layout.chromaShiftY;
        yuv.bitDepth = view.layout.bitDepth;
        yuv.fullRange = view.layout.fullRange;
        const std::size_t sample = static_cast<std::size_t>(view.layout.BytesPerSample());
        for (int plane = 0; plane < view.layout.components; ++plane) {
            // Plane 0 has the full size; the others are reduced by the chroma shifts.
            const uint32_t width =
                plane == 0 ? view.width : Image::ChromaSize(view.width, view.layout.chromaShiftX);
            const uint32_t height =
                plane == 0 ? view.height : Image::ChromaSize(view.height, view.layout.chromaShiftY);
            yuv.planeWidth[plane] = width;
            yuv.planeHeight[plane] = height;
            // Planes are stored without padding between rows. At 10 bits a sample takes 2 bytes,
            // so a row of 4032 samples is 8064 bytes, even if the decoder's own rows are longer.
            yuv.planes[plane].resize(sample * width * height);
            for (uint32_t y = 0; y < height; ++y) {
                std::memcpy(yuv.planes[plane].data() + sample * width * y, view.planes[plane].Row(y),
                            sample * width);
            }
        }
        // The planes are not turned, so the orientation is left as coded and a viewer can still
        // apply it.
        yuv.metadata = MetadataOfImage(image, false);
    });
    return yuv;
}

Metadata File::MetadataOf(const DecodeRequest& request) const {
    Metadata metadata;
    ForFile(*m_state, [&] {
        const Heif::HeifFile& file = *m_state->file;
        const Heif::ItemId id = request.item.value_or(file.Model().primaryId);
        // A 'tmap' image's metadata is its base image's, as decoding gives it.
        const Heif::CodedImage described = Heif::DescribeShownImage(file, id);
        // Filled by hand with just the three members that MetadataOfImage reads, so no picture has
        // to be decoded.
        Tessellix::Decode::DecodedImage image;
        image.metadata = Heif::ReadHeifMetadata(file, described.id);
        image.colour = described.colour;
        // Without its transforms the EXIF orientation of a turned picture would stay as coded, and
        // a viewer would turn the pixels once more.
        image.transforms = described.transforms;
        metadata = MetadataOfImage(image, request.applyTransforms);
    });
    return metadata;
}

GainMapSearch File::FindGainMap(const DecodeRequest& request) const {
    GainMapSearch search;
    ForFile(*m_state, [&] {
        const Heif::HeifFile& file = *m_state->file;
        const Heif::GainMapSearch found =
            Heif::FindHeifGainMap(file, request.item.value_or(file.Model().primaryId));
        if (found.gainMap) {
            search.gainMap = InfoOf(*found.gainMap);
        }
        // Passed on even when a gain map was found, since they may tell of others that were passed
        // over.
        search.warnings = found.warnings;
    });
    return search;
}

Picture File::DecodeGainMap(const DecodeRequest& request) const {
    Picture picture;
    ForFile(*m_state, [&] { picture = GainMapPicture(*m_state->file, request); });
    return picture;
}

Picture File::DecodeHdr(const DecodeRequest& request, const HdrRequest& hdr) const {
    Picture picture;
    ForFile(*m_state, [&] { picture = HdrPicture(*m_state->file, request, hdr); });
    return picture;
}

// Returns false when an existing file was kept and true when the image was written. The checks
// that need no pixels come first, so that a bad request or output path fails before the decoding.
bool File::Write(const DecodeRequest& request, const std::string& path, const WriteRequest& write) const {
    // An unset callback is replaced by one that does nothing, so the code below can call `warn`
    // without testing it.
    const std::function<void(const std::string&)> warn = write.warn ? write.warn : [](const std::string&) {};
    if (Files::KeptAsItIs(path, write.keepExisting, warn)) {
        return false;
    }
    bool wrote = true;
    ForFile(*m_state, [&] {
        // Only a name that is a path can be compared with the output, and the output "-" is not
        // compared.
        if (m_state->fromPath && path != "-") {
            Files::RefuseOutputOverInput(m_state->name, path);
        }
        Files::CheckCanCreate(path);
        const DecodePlan plan = PlanOf(*m_state->file, request);
        Tessellix::Decode::WriteOptions options;
        options.scale = plan.scale;
        // Quality and PNG level are pulled into range and not refused: a quality of 0 becomes 1
        // and one of 150 becomes 100. A bad hdrBits or PNG text is an error instead.
        options.quality = std::clamp(write.quality, 1, 100);
        options.pngLevel = std::clamp(write.pngLevel, 0, 9);
        options.applyTransforms = request.applyTransforms;
        options.threads = request.threads;
        options.stripMetadata = write.strip;
        options.stripIcc = write.stripIcc;
        // All the text is checked before the decoding starts, and the first problem ends the call.
        for (const auto& [keyword, text] : write.pngText) {
            const std::string problem = Tessellix::Formats::PngTextProblem(keyword, text);
            if (!problem.empty()) {
                throw std::invalid_argument(problem);
            }
        }
        options.pngText = write.pngText;
        // Tested for every output format, not just for Y4M.
        if (write.hdrBits != 10 && write.hdrBits != 12) {
            throw std::invalid_argument("HDR Y4M has 10 or 12 bits, not " + std::to_string(write.hdrBits));
        }
        // A library prints nothing of its own.
        options.warn = warn;
        const Tessellix::Decode::OutputFormat format = InternalFormat(write.format);
        // The gain map is decoded on a thread of its own, started before the photo's decode so that
        // its one serial picture gets going first, while the photo's tiles are; an Ultra HDR JPEG
        // codes it while its primary is coded, and joins it at the end.
        const std::shared_ptr<const Tessellix::Decode::PendingGainMap> gainMap =
            StartGainMap(*m_state->file, m_state->name, request, write, plan, warn);
        // Used by both ways of writing, during the decode and after it, so warnings, alpha
        // handling and gain map options are the same in both.
        const auto writeImage = [&](const Tessellix::Decode::DecodedImage& image,
                                    const Tessellix::Decode::WriteOptions& photoOptions) {
            Tessellix::Decode::WriteOptions imageOptions = photoOptions;
            imageOptions.gainMap = gainMap;
            imageOptions.gainMapUse = write.gainMap == GainMapOutput::Hdr
                                          ? Tessellix::Decode::GainMapUse::Hdr
                                          : Tessellix::Decode::GainMapUse::Keep;
            imageOptions.headroom = write.headroom;
            imageOptions.hdrBits = write.hdrBits;
            for (const std::string& warning : image.metadata.warnings) {
                warn("tessellix: " + m_state->name + ": " + warning);
            }
            // The notice goes to alphaLeftOut when the caller set one and to `warn` otherwise,
            // never to both.
            if (LosesAlpha(image, format)) {
                (write.alphaLeftOut ? write.alphaLeftOut : warn)(
                    "tessellix: " + m_state->name + ": " +
                    (format == Tessellix::Decode::OutputFormat::Jpeg ? "JPEG" : "Y4M") +
                    " cannot hold an alpha channel; it is left out");
            }
            WriteDecodedImage(image, path, format, imageOptions);
        };
        // A PNG or JPEG of a grid at its own size is written while its tiles are still decoding.
        Tessellix::Decode::WriteWhileDecoding early;
        // For Y4M or a scaled output `early` stays empty, and the image is written after the
        // decode has finished.
        if (format != Tessellix::Decode::OutputFormat::Y4m && !options.scale.Given()) {
            early = [&](const Tessellix::Decode::DecodedImage& image, const Pixels::SampleWait& wait) {
                Tessellix::Decode::WriteOptions whileDecoding = options;
                // Lets the writer wait for samples that are still being decoded. The copy keeps
                // this out of `options`, which the write after decoding uses.
                whileDecoding.decoding = wait;
                writeImage(image, whileDecoding);
            };
        }
        try {
            const Tessellix::Decode::DecodedImage image =
                DecodeHeifImage(*m_state->file, plan.options, early);
            // True when `early` has already written the file; writing again would repeat the
            // warnings and the output.
            if (!image.writtenWhileDecoding) {
                writeImage(image, options);
            }
        } catch (const Image::KeptExistingFile& kept) {
            // Another writer put a file there since the check above: kept, as asked.
            warn("tessellix: " + std::string(kept.what()));
            wrote = false;
        }
    });
    return wrote;
}

uint64_t File::PeakMemory(OutputFormat format) const {
    uint64_t peak = 0;
    ForFile(*m_state, [&] {
        // Estimated from the primary image's description, without decoding it. No request is
        // taken, so the estimate is not for another item or a scaled size.
        peak = Tessellix::Decode::EstimatePeakMemory(Heif::DescribePrimaryImage(*m_state->file),
                                                     InternalFormat(format));
    });
    return peak;
}

// The same ids in the same order as Images, but without describing each one.
std::vector<uint32_t> File::ImageIds() const {
    std::vector<uint32_t> ids;
    ForFile(*m_state, [&] {
        for (const Heif::ItemId id : Heif::TopLevelImages(*m_state->file)) {
            ids.push_back(id);
        }
    });
    return ids;
}

// The message is what what() returns; the details are kept apart so that a caller can show the one
// line alone.
Error::Error(const std::string& message, std::string details)
    : std::runtime_error(message), m_details(std::move(details)) {}

const std::string& Error::Details() const {
    return m_details;
}

namespace {

// An empty value, for a path or name that matches no format, is passed through as empty.
std::optional<OutputFormat> ApiFormat(std::optional<Tessellix::Decode::OutputFormat> format) {
    if (!format) {
        return std::nullopt;
    }
    return *format == Tessellix::Decode::OutputFormat::Png    ? OutputFormat::Png
           : *format == Tessellix::Decode::OutputFormat::Jpeg ? OutputFormat::Jpeg
                                                              : OutputFormat::Y4m;
}

}  // namespace

std::optional<OutputFormat> OutputFormatOfPath(const std::string& path) {
    return ApiFormat(Tessellix::Decode::OutputFormatOfPath(path));
}

std::optional<OutputFormat> OutputFormatNamed(const std::string& name) {
    return ApiFormat(Tessellix::Decode::OutputFormatNamed(name));
}

const char* SuffixOf(OutputFormat format) {
    return Tessellix::Decode::SuffixOf(InternalFormat(format));
}

void ShowLibraryLog(bool show) {
    // Spends the flag with an empty function, so that a later opening does not silence the
    // libraries again. It comes before the setting: if an opening is just then choosing the
    // default, call_once waits for it, and the caller's choice is applied last.
    std::call_once(g_libraryLogChosen, [] {});
    System::ConfigureLibraryLogging(show);
}

}  // namespace Tessellix::Api
