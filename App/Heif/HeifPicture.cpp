/*
 * Gathers what the rest of the program needs to know about one coded image into a picture
 * description. Colour and transforms come from the image itself, metadata and auxiliary pictures
 * from the file by the image's id. The auxiliary list must be filled before the gain map search
 * result is merged, because the merge looks for an existing entry to extend.
 */
#include "App/Heif/HeifPicture.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifMetadata.h"

namespace Tessellix::Heif {
namespace {

// An auxiliary type that matches none of the three names exactly still gives an entry, with the
// role Other and its full URN kept.
Image::AuxiliaryPicture::Role RoleOf(const std::string& urn) {
    const std::string name = AuxiliaryName(urn);
    if (name == "alpha") {
        return Image::AuxiliaryPicture::Role::Alpha;
    }
    if (name == "depth") {
        return Image::AuxiliaryPicture::Role::Depth;
    }
    if (name == "gainmap") {
        return Image::AuxiliaryPicture::Role::GainMap;
    }
    return Image::AuxiliaryPicture::Role::Other;
}

}  // namespace

Image::PictureDescription DescribePicture(const HeifFile& file, const CodedImage& image) {
    Image::PictureDescription description;
    description.colour = image.colour;
    description.transforms = image.transforms;
    description.metadata = ReadHeifMetadata(file, image.id);
    for (const AuxiliaryImage& aux : AuxiliaryImages(file, image.id)) {
        description.auxiliaries.push_back({RoleOf(aux.type.urn), aux.type.urn, aux.id});
    }
    // The gain map that renders the picture in HDR: an auxiliary image of its own, or one that only
    // a 'tmap' item names. Gain maps passed over stay auxiliary pictures without numbers.
    const GainMapSearch search = FindHeifGainMap(file, image.id);
    if (search.gainMap) {
        const HeifGainMap& found = *search.gainMap;
        auto auxiliary =
            std::find_if(description.auxiliaries.begin(), description.auxiliaries.end(),
                         [&](const Image::AuxiliaryPicture& aux) { return aux.reference == found.picture; });
        if (auxiliary == description.auxiliaries.end()) {
            description.auxiliaries.push_back(
                {Image::AuxiliaryPicture::Role::GainMap, "tmap", found.picture});
            // The push may have moved the elements, so the iterator is taken again.
            auxiliary = std::prev(description.auxiliaries.end());
        }
        auxiliary->role = Image::AuxiliaryPicture::Role::GainMap;
        // The cast copies just the base part, the numbers without the item id.
        auxiliary->gainMap = static_cast<const GainMap::GainMapDescription&>(found);
    }
    return description;
}

}  // namespace Tessellix::Heif
