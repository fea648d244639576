// What `tessellix info` tells about a HEIF file, gathered once and printed as text or JSON: the
// file's brands, items and references, then every top-level image with its size, kind, display
// transforms, colour, decoder configuration, thumbnails, auxiliary images and metadata, and
// whether it can be decoded (or why not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HevcConfigurationRecord.h"
#include "App/Heif/HevcSps.h"
#include "App/Metadata/Exif.h"

namespace Tessellix::Tool {

struct ParameterSet {
    unsigned nalUnitType = 0;
    std::vector<uint8_t> bytes;  // the NAL unit, header included
};

// The VUI timing of the first SPS (ITU-T H.265 E.2.1): time_scale / num_units_in_tick frames a second.
struct FrameRate {
    uint32_t timeScale = 0;
    uint32_t numUnitsInTick = 0;
};

struct DecoderConfiguration {
    // As stored; left at its defaults when the record cannot be read (the SPS summary says why).
    Heif::HevcDecoderConfigurationRecord record;
    Heif::HevcSpsSummary sps;
    std::vector<ParameterSet> parameterSets;  // every NAL unit of the record, in stored order
    std::optional<FrameRate> frameRate;       // when the SPS's VUI gives its timing
};

struct MetadataItem {
    Heif::ItemId id = 0;
    std::string type;  // "Exif", "mime", ...
    std::string contentType;
    uint64_t bytes = 0;
};

struct ImageSummary {
    Heif::ItemId id = 0;
    std::string itemType;
    bool primary = false;
    bool hidden = false;
    // Why the image cannot be decoded; empty when it can.
    std::string error;
    // Set when the image could be described (always for a decodable one).
    std::optional<Heif::CodedImage> image;
    // The coded size (grid or overlay output, or 'ispe'); 0 x 0 when the item gives none.
    uint32_t width = 0, height = 0;
    // After the display transforms; equal to the coded size without any.
    uint32_t displayWidth = 0, displayHeight = 0;
    std::vector<Heif::HeifTransform> transforms;
    Heif::HeifColour colour;
    std::vector<uint8_t> pixi;
    std::optional<DecoderConfiguration> configuration;
    // "hevc", "av1" or "jpeg": how the image's pictures (a grid's tiles) are coded; empty for an
    // item of another coding.
    std::string codec;
    std::optional<Heif::Av1CodecConfigurationRecord> av1Configuration;
    // For an auxiliary image: its 'auxC' type, and the name of a known one.
    std::string auxiliaryUrn, auxiliaryName;
    std::vector<ImageSummary> thumbnails;
    std::vector<ImageSummary> auxiliary;
    std::optional<Heif::ItemId> alpha;
    bool alphaPremultiplied = false;
    // The HDR gain map, and the gain maps passed over (damaged metadata, no headroom).
    std::optional<Heif::HeifGainMap> gainMap;
    std::vector<std::string> gainMapWarnings;
    std::vector<MetadataItem> metadata;  // items describing this one ('cdsc')
    std::optional<Metadata::ExifSummary> exif;
    std::vector<std::string> metadataWarnings;
};

struct InfoReport {
    std::string path;
    Heif::HeifBrands brands;
    std::vector<Heif::HeifItem> items;  // in 'iinf' order
    std::vector<Heif::HeifReference> references;
    Heif::ItemId primaryId = 0;
    std::vector<ImageSummary> images;  // the top-level ones, in 'iinf' order
};

InfoReport DescribeFile(const Heif::HeifFile& file);
// Whether every top-level image can be decoded.
bool AllDecodable(const InfoReport& report);

// `allItems`: list every item, grid tiles included, instead of one line per grid's tiles.
std::string ReportText(const InfoReport& report, bool allItems = false);
// One object, the schema in README.md; keys are snake_case.
std::string ReportJson(const InfoReport& report);

// "VPS", "SPS", "PPS", "prefix SEI", ... for a parameter set's nal_unit_type.
std::string ParameterSetName(unsigned nalUnitType);
// "4:0:0", "4:2:0", "4:2:2", "4:4:4".
const char* ChromaName(unsigned format);

}  // namespace Tessellix::Tool
