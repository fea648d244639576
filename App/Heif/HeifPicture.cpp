#include "App/Heif/HeifPicture.h"

#include <string>

#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifMetadata.h"

namespace Tessellix::Heif {
namespace {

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
    return description;
}

}  // namespace Tessellix::Heif
