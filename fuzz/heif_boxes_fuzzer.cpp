// The HEIF box reader on a file held in memory: every box of 'meta', the item properties, and
// the cross-box checks, then the primary grid's descriptor when it has one in 'idat'.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace Heif = Tessellix::Heif;
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        const Heif::HeifFileModel model = Heif::ParseHeif(data, size, Heif::HeifLimits{});
        const auto primary = model.items.find(model.primaryId);
        if (primary == model.items.end() || primary->second.type != "grid" || !primary->second.location ||
            primary->second.location->constructionMethod != 1) {
            return;
        }
        // The parser has checked the extents against 'idat'.
        std::vector<uint8_t> descriptor;
        for (const Heif::HeifExtent& extent : primary->second.location->extents) {
            descriptor.insert(descriptor.end(), model.idat.begin() + std::ptrdiff_t(extent.offset),
                              model.idat.begin() + std::ptrdiff_t(extent.offset + extent.length));
        }
        Heif::ReadImageGrid(descriptor);
    });
    return 0;
}
