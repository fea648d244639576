// The EXIF summary as `tessellix info` shows it, in text and in JSON.
#pragma once

#include <optional>
#include <string>

#include "App/Metadata/Exif.h"

namespace Tessellix::Metadata {

// One line without its end: "make Apple, model iPhone 13 Pro, taken 2023:02:21 14:33:08,
// orientation 1, GPS yes"; absent tags read "unknown", an absent orientation "none".
std::string ExifSummaryText(const ExifSummary& summary);

// An object {"make":...,"model":...,"dateTaken":...,"orientation":N,"gpsPresent":B} (absent
// strings as null, orientation 0 when absent), or null without EXIF.
std::string ExifSummaryJson(const std::optional<ExifSummary>& summary);

}  // namespace Tessellix::Metadata
