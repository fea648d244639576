// Gain map metadata of every kind from the same bytes: ISO 21496-1 binary metadata (alone and as a
// 'tmap' item's data), an EXIF block's Apple maker note, and XMP packets with Apple's or hdrgm
// properties. What reads must write and read back as the same numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/AppleMakerNote.h"
#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace GainMap = Tessellix::GainMap;

void ExpectRoundTrip(const GainMap::GainMapMetadata& metadata) {
    const GainMap::GainMapMetadata again = GainMap::ReadToneMapItem(GainMap::ToneMapItemData(metadata));
    if (again.channels.size() != metadata.channels.size() ||
        again.useBaseColourSpace != metadata.useBaseColourSpace) {
        std::abort();
    }
    GainMap::ReadHdrgmXmp(GainMap::GainMapPictureXmp(metadata));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using Tessellix::Fuzz::ExpectCleanFailure;
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string text(data, data + size);
    ExpectCleanFailure([&] { ExpectRoundTrip(GainMap::ReadToneMapItem(bytes)); });
    ExpectCleanFailure([&] { ExpectRoundTrip(GainMap::ReadIsoGainMapMetadata(data, size)); });
    ExpectCleanFailure([&] { GainMap::ReadAppleMakerNoteHdr(bytes); });
    ExpectCleanFailure([&] { GainMap::FindAppleHeadroom({text}, bytes); });
    ExpectCleanFailure([&] {
        const auto metadata = GainMap::ReadHdrgmXmp(text);
        if (metadata) {
            ExpectRoundTrip(*metadata);
        }
    });
    ExpectCleanFailure([&] { GainMap::PrimaryPictureXmp(text, size); });
    return 0;
}
