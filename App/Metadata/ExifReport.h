// The EXIF summary as `tessellix info` shows it in text.
#pragma once

#include <string>

#include "App/Metadata/Exif.h"

namespace Tessellix::Metadata {

// One line without its end: "make Apple, model iPhone 13 Pro, taken 2023:02:21 14:33:08,
// orientation 1, GPS yes"; absent tags read "unknown", an absent orientation "none".
std::string ExifSummaryText(const ExifSummary& summary);

}  // namespace Tessellix::Metadata
