#include "App/Encode/Orientation.h"

namespace Tessellix::Encode {

std::vector<Heif::HeifTransform> TransformsForExifOrientation(int orientation) {
    // Per orientation: anticlockwise rotation in degrees, then mirror axis (-1 none; 0 exchanges
    // top and bottom, 1 left and right). 5 (transpose) is a quarter turn anticlockwise then a
    // top-bottom flip; 7 (transverse) a quarter turn clockwise then the same flip.
    struct Entry {
        int rotation;
        int mirrorAxis;
    };
    static const Entry kEntries[9] = {{0, -1}, {0, -1},   {0, 1},   {180, -1}, {0, 0},
                                      {90, 0}, {270, -1}, {270, 0}, {90, -1}};
    std::vector<Heif::HeifTransform> transforms;
    if (orientation < 2 || orientation > 8) {
        return transforms;
    }
    const Entry& entry = kEntries[orientation];
    if (entry.rotation != 0) {
        Heif::HeifTransform rotation;
        rotation.kind = Heif::HeifTransform::Turn;
        rotation.rotation = entry.rotation;
        transforms.push_back(rotation);
    }
    if (entry.mirrorAxis >= 0) {
        Heif::HeifTransform mirror;
        mirror.kind = Heif::HeifTransform::Mirror;
        mirror.mirrorAxis = entry.mirrorAxis;
        transforms.push_back(mirror);
    }
    return transforms;
}

}  // namespace Tessellix::Encode
