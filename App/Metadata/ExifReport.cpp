/*
 * Joins the fields of an EXIF summary into one line of text, with placeholder words for missing
 * values.
 */
#include "App/Metadata/ExifReport.h"

namespace Tessellix::Metadata {
namespace {

std::string OrUnknown(const std::string& text) {
    return text.empty() ? "unknown" : text;
}

}  // namespace

// Orientation 0 covers both absent and out-of-range tags, so both read "none".
std::string ExifSummaryText(const ExifSummary& summary) {
    return "make " + OrUnknown(summary.make) + ", model " + OrUnknown(summary.model) + ", taken " +
           OrUnknown(summary.dateTaken) + ", orientation " +
           (summary.orientation != 0 ? std::to_string(summary.orientation) : "none") + ", GPS " +
           (summary.gpsPresent ? "yes" : "no");
}

}  // namespace Tessellix::Metadata
