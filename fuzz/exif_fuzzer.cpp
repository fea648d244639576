// EXIF of a HEIF Exif item: the TIFF structure found behind the item's offset, its summary and
// orientation, and each rewrite (orientation set, GPS removed, rebuilt), read back again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "App/Metadata/Exif.h"
#include "App/Metadata/ExifReport.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace Metadata = Tessellix::Metadata;
    using Tessellix::Fuzz::ExpectCleanFailure;
    const std::vector<uint8_t> item(data, data + size);
    std::vector<uint8_t> tiff;
    ExpectCleanFailure([&] { tiff = Metadata::TiffFromHeifExifItem(item); });
    if (tiff.empty()) {
        tiff = item;  // also the TIFF structure on its own
    }
    ExpectCleanFailure([&] { Metadata::ExifSummaryText(Metadata::SummarizeExif(tiff)); });
    ExpectCleanFailure([&] { Metadata::ReadExifOrientation(tiff); });
    for (const auto& rewrite :
         {+[](const std::vector<uint8_t>& t) { return Metadata::WithExifOrientation(t, 6); },
          +[](const std::vector<uint8_t>& t) { return Metadata::WithoutExifGps(t); },
          +[](const std::vector<uint8_t>& t) { return Metadata::RebuiltExif(t); }}) {
        ExpectCleanFailure([&] {
            const std::vector<uint8_t> rewritten = rewrite(tiff);
            // What was written must read again.
            Metadata::SummarizeExif(rewritten);
        });
    }
    return 0;
}
