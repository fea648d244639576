/*
 * Turns a parsed HEIF file into an InfoReport of plain values that the text and JSON forms print.
 * DescribeFile copies the brands, items and references, then calls Summarize for each top-level
 * image, which calls itself once more for thumbnails and auxiliary images. A HeifError met while
 * describing an image, or an ImageError from its transforms, becomes that image's error text, so
 * the rest of the report survives. Later steps in Summarize rely on what earlier ones left behind,
 * the display size for one on the final size and transforms.
 */
#include "App/Tool/InfoReport.h"

#include <algorithm>
#include <exception>
#include <set>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifMetadata.h"
#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"
#include "Host/Blob.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"

namespace Tessellix::Tool {
namespace {

// The record's NAL units in stored order; none when the record cannot be read.
std::vector<ParameterSet> ReadParameterSets(const Heif::HevcDecoderConfigurationRecord& record) {
    std::vector<ParameterSet> sets;
    for (const auto& array : record.arrays) {
        for (const std::vector<uint8_t>& unit : array.nalUnits) {
            ParameterSet set;
            // An empty unit has no header byte to read. It gets 64, just past the 0 to 63 that the
            // six-bit HEVC type field can hold, so it cannot pass for a real type.
            set.nalUnitType = unit.empty() ? 64u : Quillo::Proc::CodecParsers::HevcNalUnitType(unit[0]);
            set.bytes = unit;
            sets.push_back(std::move(set));
        }
    }
    return sets;
}

// Only the first SPS decides. If it has no usable timing or cannot be parsed, the result is empty
// and later ones are not tried.
std::optional<FrameRate> ReadFrameRate(const std::vector<ParameterSet>& sets) {
    for (const ParameterSet& set : sets) {
        if (set.nalUnitType != Quillo::Proc::CodecParsers::SPS_NUT) {
            continue;
        }
        try {
            Quillo::Proc::CodecParsers::HevcSeqParameterSet sps;
            Quillo::Proc::CodecParsers::ParseHevcSeqParameterSet(set.bytes.data(), set.bytes.size(), sps);
            // Both numbers must be nonzero, as ConfigurationJson divides one by the other.
            if (sps.vui_timing_info_present_flag && sps.vui_num_units_in_tick != 0 &&
                sps.vui_time_scale != 0) {
                return FrameRate{sps.vui_time_scale, sps.vui_num_units_in_tick};
            }
        } catch (const std::exception&) {
            // An SPS this reader cannot follow to its VUI gives no frame rate; the summary says more.
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The codec of an item that could not be described: what its type (or a grid's first tile's) says.
std::string CodecOfItem(const Heif::HeifFile& file, const Heif::HeifItem& item) {
    // A grid's own type says nothing of its codec, so its first 'dimg' reference is followed,
    // provided that item exists. Types other than the three below give an empty string.
    std::string type = item.type;
    if (type == "grid") {
        const std::vector<Heif::ItemId>& tiles = file.References(item.id, "dimg");
        if (!tiles.empty() && file.Model().items.count(tiles.front()) != 0) {
            type = file.Item(tiles.front()).type;
        }
    }
    return type == "hvc1" ? "hevc" : type == "av01" ? "av1" : type == "jpeg" ? "jpeg" : "";
}

// Takes what the item's properties say first, then overwrites it with the fuller description if
// DescribeImage succeeds. An image that cannot be described thus still shows its size, colour and
// transforms. withRelated is true for top-level images and false for the nested ones.
ImageSummary Summarize(const Heif::HeifFile& file, Heif::ItemId id, bool withRelated) {
    const Heif::HeifItem& item = file.Item(id);
    ImageSummary summary;
    summary.id = id;
    summary.itemType = item.type;
    summary.primary = id == file.Model().primaryId;
    summary.hidden = item.hidden;
    summary.transforms = item.properties.transforms;
    summary.colour = item.properties.colour;
    if (item.properties.ispe) {
        summary.width = item.properties.ispe->width;
        summary.height = item.properties.ispe->height;
    }
    if (item.properties.pixiBitsPerChannel) {
        summary.pixi = *item.properties.pixiBitsPerChannel;
    }
    try {
        if (item.type == "tmap") {
            // Described as the 'tmap' item it is; decoded as its base image shows it.
            Decode::CheckDecodable(file, Heif::DescribeShownImage(file, id));
        } else {
            // Stored before the checks that follow, so an image that fails one of them keeps its
            // kind, grid and size next to the error.
            summary.image = Heif::DescribeImage(file, id);
            summary.width = summary.image->width;
            summary.height = summary.image->height;
            summary.colour = summary.image->colour;
            summary.transforms = summary.image->transforms;
            if (withRelated) {
                summary.alpha = Heif::AlphaImage(file, id);
                summary.alphaPremultiplied = summary.alpha && Heif::IsPremultiplied(file, id, *summary.alpha);
                if (summary.alpha) {
                    // Decoding needs it too.
                    Decode::CheckDecodable(file, Heif::DescribeAlphaImage(file, *summary.alpha));
                }
            }
            // Decodable as far as the decoder's own checks before its first picture can tell.
            Decode::CheckDecodable(file, *summary.image);
        }
    } catch (const Heif::HeifError& error) {
        summary.error = file.ProblemOf(error);
    }
    summary.codec = summary.image ? Heif::CodecName(summary.image->codec) : CodecOfItem(file, item);
    if (summary.image && summary.image->codec == Heif::Codec::Av1) {
        summary.av1Configuration = summary.image->av1C;
    } else if (!summary.image && item.properties.av1C) {
        // Without a description the raw av1C property is still worth showing; if it cannot be
        // read, the configuration stays unset.
        try {
            summary.av1Configuration = Heif::ReadAv1CodecConfigurationRecord(*item.properties.av1C);
        } catch (const Heif::HeifError&) {
            // The error says why the image cannot be decoded.
        }
    }
    // The configuration of the coded pictures: the item's own, or a grid's first tile's.
    std::vector<uint8_t> record;
    if (summary.image && !summary.image->hvcC.empty()) {
        record = summary.image->hvcC;
    } else if (item.properties.hvcC) {
        record = *item.properties.hvcC;
    }
    if (!record.empty()) {
        DecoderConfiguration configuration;
        // The fields are shown whatever follows them; the SPS summary says why a record cannot be read.
        try {
            configuration.record = Heif::ReadHevcConfigurationFields(record);
            configuration.parameterSets = ReadParameterSets(Heif::ReadHevcDecoderConfigurationRecord(record));
        } catch (const Heif::HeifError&) {
        }
        // Reuses the SPS summary made for the image when it came from this same record, and reads
        // it from the record otherwise.
        configuration.sps =
            summary.image && summary.image->hvcC == record ? summary.image->sps : Heif::ReadHevcSps(record);
        configuration.frameRate = ReadFrameRate(configuration.parameterSets);
        summary.configuration = std::move(configuration);
    }
    try {
        const Pixels::PictureSize shown =
            Pixels::DisplaySize(summary.width, summary.height, summary.transforms);
        summary.displayWidth = shown.width;
        summary.displayHeight = shown.height;
    } catch (const Image::ImageError& error) {
        summary.displayWidth = summary.displayHeight = 0;
        // An earlier error is kept, as it is the first reason the image cannot be decoded.
        if (summary.error.empty()) {
            summary.error = std::string("its display transforms cannot be applied: ") + error.what();
        }
    }
    // Nested images stop here. This ends the recursion after one level, even if the file's
    // references form a loop.
    if (!withRelated) {
        return summary;
    }
    for (const Heif::ItemId thumbnail : Heif::Thumbnails(file, id)) {
        summary.thumbnails.push_back(Summarize(file, thumbnail, false));
    }
    for (const Heif::AuxiliaryImage& aux : Heif::AuxiliaryImages(file, id)) {
        ImageSummary auxiliary = Summarize(file, aux.id, false);
        auxiliary.auxiliaryUrn = aux.type.urn;
        auxiliary.auxiliaryName = Heif::AuxiliaryName(aux.type.urn);
        // The auxiliary image's own decoding error takes precedence over a problem with its type.
        if (!aux.type.error.empty() && auxiliary.error.empty()) {
            auxiliary.error = aux.type.error;
        }
        summary.auxiliary.push_back(std::move(auxiliary));
    }
    Heif::GainMapSearch gainMap = Heif::FindHeifGainMap(file, id);
    summary.gainMap = std::move(gainMap.gainMap);
    summary.gainMapWarnings = std::move(gainMap.warnings);
    for (const Heif::HeifReference& reference : file.Model().references) {
        // A 'cdsc' reference runs from the metadata item to the images it describes, so this image
        // is looked for among the targets: one from item 50 to items 1 and 2 lists item 50 under
        // both.
        if (reference.type == "cdsc" &&
            std::find(reference.to.begin(), reference.to.end(), id) != reference.to.end()) {
            const Heif::HeifItem& described = file.Item(reference.from);
            summary.metadata.push_back(
                {described.id, described.type, described.contentType, described.dataSize});
        }
    }
    const Metadata::ImageMetadata metadata = Heif::ReadHeifMetadata(file, id);
    summary.metadataWarnings = metadata.warnings;
    if (!metadata.exif.empty()) {
        // Unreadable EXIF becomes a warning, not the image's error, so the image still counts as
        // decodable.
        try {
            summary.exif = Metadata::SummarizeExif(metadata.exif);
        } catch (const std::exception& error) {
            summary.metadataWarnings.push_back(std::string("EXIF cannot be summarised: ") + error.what());
        }
    }
    return summary;
}

}  // namespace

InfoReport DescribeFile(const Heif::HeifFile& file) {
    InfoReport report;
    const Heif::HeifFileModel& model = file.Model();
    report.path = file.Path();
    report.brands = model.brands;
    report.primaryId = model.primaryId;
    report.references = model.references;
    for (const Heif::ItemId id : model.itemOrder) {
        // Each ID in itemOrder must be a key of items, since at() throws for one that is not.
        report.items.push_back(model.items.at(id));
    }
    for (const Heif::ItemId id : Heif::TopLevelImages(file)) {
        report.images.push_back(Summarize(file, id, true));
    }
    // A primary image that is hidden or marked as another's thumbnail is still described.
    const bool listed = std::any_of(report.images.begin(), report.images.end(),
                                    [&](const ImageSummary& image) { return image.primary; });
    // The primary image goes to the front of the list. The count check skips a primary ID that
    // names no item.
    if (!listed && model.items.count(model.primaryId) != 0) {
        report.images.insert(report.images.begin(), Summarize(file, model.primaryId, true));
    }
    return report;
}

// Looks at the listed images only: errors of their thumbnails and auxiliary images do not count,
// though a failed alpha image does through its owner's error. With no images the answer is true.
bool AllDecodable(const InfoReport& report) {
    return std::all_of(report.images.begin(), report.images.end(),
                       [](const ImageSummary& image) { return image.error.empty(); });
}

// Other types keep their number in the text, so the 64 of an empty unit reads "NAL unit type 64".
std::string ParameterSetName(unsigned nalUnitType) {
    switch (nalUnitType) {
        case 32:
            return "VPS";
        case 33:
            return "SPS";
        case 34:
            return "PPS";
        case 39:
            return "prefix SEI";
        case 40:
            return "suffix SEI";
        default:
            return "NAL unit type " + std::to_string(nalUnitType);
    }
}

// The index is the HEVC chroma format number, so 1 gives 4:2:0. The mask keeps it within the four
// entries.
const char* ChromaName(unsigned format) {
    static const char* const names[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    return names[format & 3u];
}

}  // namespace Tessellix::Tool
