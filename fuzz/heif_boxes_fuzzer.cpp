// The HEIF box reader on a file held in memory: every box of 'meta', the item properties, and
// the cross-box checks, then the primary grid's descriptor when it has one in 'idat'; and the walk
// to the end of 'meta' that reading a file's head alone takes, with the parse of that head.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace Heif = Tessellix::Heif;
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        const std::vector<Tessellix::Files::FileBytes::Range> ranges = Heif::HeifHeadRanges(
            [&](uint64_t offset, uint8_t* out, std::size_t length) {
                if (offset >= size) {
                    return std::size_t{0};
                }
                const std::size_t got =
                    std::min<std::size_t>(length, size - static_cast<std::size_t>(offset));
                std::memcpy(out, data + offset, got);
                return got;
            },
            size);
        // The file as a head holds it: its ranges at their offsets, zeros between them.
        std::vector<uint8_t> head;
        for (const Tessellix::Files::FileBytes::Range& range : ranges) {
            if (range.offset > size || range.length > size - range.offset) {
                std::abort();  // the ranges lie within the file
            }
            if (range.length != 0) {
                head.resize(std::max<std::size_t>(head.size(), range.offset + range.length));
                std::memcpy(head.data() + range.offset, data + range.offset, range.length);
            }
        }
        Heif::ParseHeifHead(head.data(), head.size(), size, Heif::HeifLimits{});
    });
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
