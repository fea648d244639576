// `tessellix info` on a HEIF file: the description of every item (images, grids, overlays,
// thumbnails, auxiliary images, parameter sets, metadata) and its text and JSON forms.
#include <cstddef>
#include <cstdint>

#include "App/Heif/HeifFile.h"
#include "App/Tool/InfoReport.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile input("info.heic");
    const std::string& path = input.Write(data, size);
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        Tessellix::Heif::HeifLimits limits;
        limits.maxPixels = 1u << 18;
        const Tessellix::Tool::InfoReport report =
            Tessellix::Tool::DescribeFile(Tessellix::Heif::HeifFile(path, limits));
        Tessellix::Tool::AllDecodable(report);
        Tessellix::Tool::ReportText(report, size % 2 == 1);
        Tessellix::Tool::ReportJson(report);
    });
    return 0;
}
