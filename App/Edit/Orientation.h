// The display geometry of a HEIF image item reduced to its essence: a crop of the coded picture
// followed by one of the eight orientations (a quarter-turn rotation, then perhaps a mirror).
//
// Any chain of 'clap', 'irot' and 'imir' properties, in whatever order a file associates them,
// describes such a pair: a crop after a rotation is a crop of the coded picture seen through the
// rotation. Reducing to the pair lets edits compose with what a file already holds and be written
// back in the order ISO/IEC 23008-12 prescribes for transformative properties (clap, irot, imir).
#pragma once

#include <cstdint>
#include <vector>

#include "App/Heif/HeifModel.h"

namespace Tessellix::Edit {

// One of the eight symmetries of a rectangle: rotate anticlockwise by quarterTurns x 90 degrees,
// then, when `mirrored`, exchange left and right ('imir' axis 1).
struct Orientation {
    int quarterTurns = 0;  // 0 to 3, anticlockwise as 'irot' counts
    bool mirrored = false;

    bool IsIdentity() const { return quarterTurns == 0 && !mirrored; }
    bool SwapsAxes() const { return quarterTurns % 2 != 0; }
    bool operator==(const Orientation& other) const {
        return quarterTurns == other.quarterTurns && mirrored == other.mirrored;
    }

    static Orientation RotatedClockwise(int degrees);  // 90, 180 or 270
    static Orientation MirroredLeftRight();
    static Orientation MirroredTopBottom();
};

// `first` applied, then `second`.
Orientation Then(const Orientation& first, const Orientation& second);
Orientation Inverse(const Orientation& orientation);

struct Rect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Rect& other) const {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
};

// What a picture of codedWidth x codedHeight shows: `crop` of the coded pixels, then `orientation`.
class DisplayGeometry {
public:
    DisplayGeometry(uint32_t codedWidth, uint32_t codedHeight);
    // The geometry a chain of transforms (in the order they apply) gives; throws
    // Image::ImageError for a transform that cannot be applied.
    static DisplayGeometry FromTransforms(uint32_t codedWidth, uint32_t codedHeight,
                                          const std::vector<Heif::HeifTransform>& transforms);

    uint32_t CodedWidth() const { return m_codedWidth; }
    uint32_t CodedHeight() const { return m_codedHeight; }
    const Rect& Crop() const { return m_crop; }
    const Orientation& GetOrientation() const { return m_orientation; }
    uint32_t DisplayWidth() const;
    uint32_t DisplayHeight() const;

    // Turns or mirrors what is shown.
    void Orient(const Orientation& then);
    void ResetOrientation() { m_orientation = Orientation{}; }
    // Keeps `window` of what is shown (display coordinates); throws Image::ImageError when the
    // window is empty or reaches outside the display.
    void CropDisplay(const Rect& window);
    // Replaces the crop of the coded picture (it must lie inside it).
    void SetCodedCrop(const Rect& crop);

    // The same geometry as transforms in the prescribed order: a 'clap' when something is cropped
    // (whole pixels, its offsets in halves), an 'irot' when turned, an 'imir' (axis 1) when mirrored.
    std::vector<Heif::HeifTransform> ToTransforms() const;

private:
    uint32_t m_codedWidth;
    uint32_t m_codedHeight;
    Rect m_crop;
    Orientation m_orientation;
};

}  // namespace Tessellix::Edit
