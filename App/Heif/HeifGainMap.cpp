/*
 * Finds the gain map that belongs to a photo and describes the SDR picture behind a 'tmap' item.
 * The search first replaces a 'tmap' item by its base image, then looks for a 'tmap' item built on
 * that base, and turns to the auxiliary images when this yields nothing. Both steps append to one
 * list of warnings: a candidate that cannot be used leaves its reason there and the loop goes on
 * to the next. No picture is decoded here; the results are item ids, metadata and a headroom.
 */
#include "App/Heif/HeifGainMap.h"

#include <exception>

#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifMetadata.h"

namespace Tessellix::Heif {
namespace {

std::string ItemText(ItemId id) {
    return "item " + std::to_string(id);
}

std::string Xmp(const HeifFile& file, ItemId id) {
    const Metadata::ImageMetadata metadata = ReadHeifMetadata(file, id);
    return std::string(metadata.xmp.begin(), metadata.xmp.end());
}

// Takes the first 'tmap' item in file order whose first input is `image` and whose metadata can be
// read. One built on another picture is skipped without a warning, as it says nothing about this
// photo.
std::optional<HeifGainMap> IsoGainMap(const HeifFile& file, ItemId image,
                                      std::vector<std::string>& warnings) {
    for (const ItemId id : file.Model().itemOrder) {
        const HeifItem& item = file.Item(id);
        if (item.type != "tmap") {
            continue;
        }
        const std::vector<ItemId>& inputs = file.References(id, "dimg");
        if (inputs.empty() || inputs[0] != image) {
            continue;
        }
        const std::string name = "ISO gain map ('tmap' " + ItemText(id) + ")";
        // The position of an input gives its role: inputs[0] is the base and inputs[1] the picture
        // of gains. The count is checked before inputs[1] is read below.
        if (inputs.size() != 2) {
            warnings.push_back(name + ": " + std::to_string(inputs.size()) +
                               " 'dimg' references (2 expected)");
            continue;
        }
        // The try block covers one candidate, so unreadable metadata in one 'tmap' item still lets
        // a later one be found.
        try {
            HeifGainMap gainMap;
            gainMap.kind = GainMap::GainMapKind::Iso;
            gainMap.picture = inputs[1];
            gainMap.toneMapItem = id;
            gainMap.metadata = GainMap::ReadToneMapItem(file.ReadItemData(id));
            return gainMap;
        } catch (const std::exception& error) {
            warnings.push_back(name + ": " + error.what());
        }
    }
    return std::nullopt;
}

// Returns the first auxiliary image of a known gain map type that also has usable numbers. Other
// auxiliary images, such as alpha or depth, are passed over silently; a known type without numbers
// leaves a warning.
std::optional<HeifGainMap> AuxiliaryGainMap(const HeifFile& file, ItemId image,
                                            std::vector<std::string>& warnings) {
    for (const AuxiliaryImage& aux : AuxiliaryImages(file, image)) {
        const bool apple = aux.type.urn == kAppleGainMapUrn;
        if (!apple && aux.type.urn != kSamsungGainMapUrn) {
            continue;
        }
        const std::string name =
            std::string(apple ? "Apple" : "Samsung") + " gain map (" + ItemText(aux.id) + ")";
        try {
            // The gain map's own XMP comes before the photo's, and the Samsung loop below stops at
            // the first that has the numbers.
            const std::vector<std::string> xmps = {Xmp(file, aux.id), Xmp(file, image)};
            HeifGainMap gainMap;
            gainMap.picture = aux.id;
            if (apple) {
                gainMap.kind = GainMap::GainMapKind::Apple;
                const Metadata::ImageMetadata photo = ReadHeifMetadata(file, image);
                const std::optional<GainMap::AppleHeadroom> headroom =
                    GainMap::FindAppleHeadroom(xmps, photo.exif);
                if (!headroom) {
                    warnings.push_back(name + ": neither the XMP nor the maker note gives its headroom");
                    continue;
                }
                // The headroom is a ratio to SDR white, so at 1 or below there is nothing for the
                // map to add.
                if (headroom->headroom <= 1.0) {
                    warnings.push_back(name + ": a headroom of 1, which leaves the photo SDR");
                    continue;
                }
                gainMap.appleHeadroom = headroom->headroom;
                gainMap.headroomSource = headroom->source;
                gainMap.metadata = GainMap::AppleGainMapMetadata(headroom->headroom);
                return gainMap;
            }
            gainMap.kind = GainMap::GainMapKind::Samsung;
            for (const std::string& xmp : xmps) {
                const std::optional<GainMap::GainMapMetadata> metadata = GainMap::ReadHdrgmXmp(xmp);
                if (metadata) {
                    gainMap.metadata = *metadata;
                    gainMap.headroomSource = "XMP";
                    return gainMap;
                }
            }
            warnings.push_back(name + ": no hdrgm XMP gives its numbers");
        } catch (const std::exception& error) {
            warnings.push_back(name + ": " + error.what());
        }
    }
    return std::nullopt;
}

}  // namespace

// Follows a single 'dimg' step. A 'tmap' item without inputs comes back as itself.
ItemId GainMapBaseImage(const HeifFile& file, ItemId image) {
    if (file.Item(image).type == "tmap") {
        const std::vector<ItemId>& inputs = file.References(image, "dimg");
        if (!inputs.empty()) {
            return inputs[0];
        }
    }
    return image;
}

CodedImage DescribeShownImage(const HeifFile& file, ItemId image) {
    const HeifItem& item = file.Item(image);
    if (item.type != "tmap") {
        return DescribeImage(file, image);
    }
    const std::vector<ItemId>& inputs = file.References(image, "dimg");
    if (inputs.empty()) {
        file.Fail("'tmap' item " + std::to_string(image) + " names no base image ('dimg')");
    }
    // DescribeImage takes no 'tmap' item, so a nested one is refused here with a message that
    // names the real cause.
    if (file.Item(inputs[0]).type == "tmap") {
        file.Fail("'tmap' item " + std::to_string(image) + " is built on another 'tmap' item");
    }
    CodedImage base = DescribeImage(file, inputs[0]);
    // Appending keeps the order of application: the base's transforms first, then those of the
    // 'tmap' item. The id, size and colour stay the base's.
    base.transforms.insert(base.transforms.end(), item.properties.transforms.begin(),
                           item.properties.transforms.end());
    return base;
}

GainMapSearch FindHeifGainMap(const HeifFile& file, ItemId image) {
    GainMapSearch search;
    const ItemId base = GainMapBaseImage(file, image);
    // Catches what the try blocks around single candidates do not cover, such as a failure while
    // listing the auxiliary images. The result then has a warning and no gain map.
    try {
        search.gainMap = IsoGainMap(file, base, search.warnings);
        if (!search.gainMap) {
            search.gainMap = AuxiliaryGainMap(file, base, search.warnings);
        }
    } catch (const std::exception& error) {
        search.warnings.push_back(std::string("gain map: ") + error.what());
    }
    return search;
}

}  // namespace Tessellix::Heif
