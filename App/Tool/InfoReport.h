// What `tessellix info` tells about a HEIF file, gathered once and printed as text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HevcSps.h"
#include "App/Metadata/Exif.h"

namespace Tessellix::Tool {

// The leading fields of an HEVCDecoderConfigurationRecord (ISO/IEC 14496-15 8.3.3.1).
struct HevcConfiguration {
    unsigned profileSpace = 0, tier = 0, profile = 0, level = 0;  // level: general_level_idc (30 x level)
    unsigned chromaFormat = 0, bitDepthLuma = 0, bitDepthChroma = 0, lengthSize = 0;
};

struct InfoReport {
    std::string path;
    Heif::HeifBrands brands;
    std::vector<Heif::HeifItem> items;  // in 'iinf' order
    std::vector<Heif::HeifReference> references;
    Heif::ItemId primaryId = 0;
    // Empty when the primary image is decodable; the reason otherwise (the fields below are then unset).
    std::string primaryError;
    Heif::CodedImage primary;
    HevcConfiguration configuration;
    Heif::HevcSpsSummary sps;
    std::vector<std::string> metadata;          // "Exif (item 3, 2628 bytes)", ...
    std::optional<Metadata::ExifSummary> exif;  // the primary image's, when it has readable EXIF
    std::vector<std::string> metadataWarnings;  // why its metadata could not be read
    bool acceptedByGridDecoder = false;
};

InfoReport DescribeFile(const Heif::HeifFile& file);
std::string ReportText(const InfoReport& report);
std::string ReportJson(const InfoReport& report);

}  // namespace Tessellix::Tool
