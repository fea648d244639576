#include "App/Metadata/ExifReport.h"

#include "Host/Property.h"

namespace Tessellix::Metadata {
namespace {

std::string OrUnknown(const std::string& text) {
    return text.empty() ? "unknown" : text;
}

std::string QuotedOrNull(const std::string& text) {
    return text.empty() ? "null" : Quillo::Core::JsonQuote(text);
}

}  // namespace

std::string ExifSummaryText(const ExifSummary& summary) {
    return "make " + OrUnknown(summary.make) + ", model " + OrUnknown(summary.model) + ", taken " +
           OrUnknown(summary.dateTaken) + ", orientation " +
           (summary.orientation != 0 ? std::to_string(summary.orientation) : "none") + ", GPS " +
           (summary.gpsPresent ? "yes" : "no");
}

std::string ExifSummaryJson(const std::optional<ExifSummary>& summary) {
    if (!summary) {
        return "null";
    }
    return "{\"make\":" + QuotedOrNull(summary->make) + ",\"model\":" + QuotedOrNull(summary->model) +
           ",\"dateTaken\":" + QuotedOrNull(summary->dateTaken) +
           ",\"orientation\":" + std::to_string(summary->orientation) +
           ",\"gpsPresent\":" + (summary->gpsPresent ? "true" : "false") + "}";
}

}  // namespace Tessellix::Metadata
