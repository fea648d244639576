/*
 * Folds a chain of crops, turns and mirrors into one crop of the coded pixels plus one
 * orientation, and writes that pair out again as transforms. Orientations are composed by
 * multiplying their 2x2 matrices and searching for the turn-and-mirror pair with the same matrix.
 * In DisplayGeometry, orienting changes only m_orientation and cropping changes only m_crop, which
 * stays in coded coordinates. FromTransforms replays the chain in order through Orient and
 * CropDisplay, so each step sees the display size the earlier ones left. ToTransforms reads the
 * final state back.
 */
#include "App/Edit/Orientation.h"

#include <algorithm>
#include <array>
#include <string>

#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Edit {
namespace {

// Orientations as 2x2 matrices acting on (x, y) with y pointing down, about the picture's centre.
using Matrix = std::array<int, 4>;  // row-major: x' = m[0] x + m[1] y, y' = m[2] x + m[3] y

// Matrix products do not commute, so the argument order carries the meaning: the transform done
// later goes on the left.
Matrix Multiply(const Matrix& a, const Matrix& b) {  // a after b
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}

// The mirror is multiplied in on the left, after the turns, to match the order Orientation
// defines. Two turns give {-1, 0, 0, -1}, and mirroring that gives {1, 0, 0, -1}, a top-bottom
// flip.
Matrix MatrixOf(const Orientation& orientation) {
    // An anticlockwise quarter turn on screen takes the right (1, 0) to the top (0, -1).
    const Matrix quarterTurn{0, 1, -1, 0};
    Matrix m{1, 0, 0, 1};
    for (int i = 0; i < orientation.quarterTurns; ++i) {
        m = Multiply(quarterTurn, m);
    }
    return orientation.mirrored ? Multiply(Matrix{-1, 0, 0, 1}, m) : m;
}

// Inverts MatrixOf by trying its eight possible results. They all differ, so at most one candidate
// matches and the pair found is unique. Products of orientation matrices stay within the eight;
// the throw is reached only by a matrix from elsewhere.
Orientation OrientationOf(const Matrix& m) {
    for (int turns = 0; turns < 4; ++turns) {
        for (const bool mirrored : {false, true}) {
            const Orientation candidate{turns, mirrored};
            if (MatrixOf(candidate) == m) {
                return candidate;
            }
        }
    }
    throw Image::ImageError("internal error: not an orientation");
}

}  // namespace

// Converts a clockwise angle to the anticlockwise count that Orientation stores. Multiples of 90
// beyond one turn, and negative ones, are reduced to 0 to 3: 90 gives 3, -90 gives 1, 450 gives 3
// and 360 gives 0.
Orientation Orientation::RotatedClockwise(int degrees) {
    if (degrees % 90 != 0) {
        throw Image::ImageError("rotation of " + std::to_string(degrees) + " degrees is not a quarter turn");
    }
    return Orientation{((4 - (degrees / 90) % 4) % 4 + 4) % 4, false};
}

Orientation Orientation::MirroredLeftRight() {
    return Orientation{0, true};
}

// Orientation has no field for this flip, so the search expresses it as two quarter turns followed
// by a left-right mirror.
Orientation Orientation::MirroredTopBottom() {
    return OrientationOf(Matrix{1, 0, 0, -1});
}

// The order matters once a mirror is involved: a left-right mirror followed by one quarter turn
// has the matrix {0, 1, 1, 0}, which is three turns and then the mirror, not one.
Orientation Then(const Orientation& first, const Orientation& second) {
    return OrientationOf(Multiply(MatrixOf(second), MatrixOf(first)));
}

// Finds the inverse by composing with each of the eight until the result is the identity. One
// quarter turn is undone by three, while a mirrored orientation is its own inverse.
Orientation Inverse(const Orientation& orientation) {
    for (int turns = 0; turns < 4; ++turns) {
        for (const bool mirrored : {false, true}) {
            if (Then(orientation, Orientation{turns, mirrored}).IsIdentity()) {
                return Orientation{turns, mirrored};
            }
        }
    }
    throw Image::ImageError("internal error: orientation without inverse");
}

DisplayGeometry::DisplayGeometry(uint32_t codedWidth, uint32_t codedHeight)
    : m_codedWidth(codedWidth), m_codedHeight(codedHeight), m_crop{0, 0, codedWidth, codedHeight} {}

DisplayGeometry DisplayGeometry::FromTransforms(uint32_t codedWidth, uint32_t codedHeight,
                                                const std::vector<Heif::HeifTransform>& transforms) {
    DisplayGeometry geometry(codedWidth, codedHeight);
    for (const Heif::HeifTransform& transform : transforms) {
        switch (transform.kind) {
            case Heif::HeifTransform::Crop: {
                // The clean aperture is resolved against the size shown at this point of the
                // chain, so a crop that follows a quarter turn is measured on the swapped width
                // and height.
                const Pixels::CropRectangle window =
                    Pixels::ClapRectangle(transform.crop, geometry.DisplayWidth(), geometry.DisplayHeight());
                geometry.CropDisplay(Rect{window.left, window.top, window.width, window.height});
                break;
            }
            case Heif::HeifTransform::Turn:
                if (transform.rotation % 90 != 0 || transform.rotation < 0 || transform.rotation > 270) {
                    throw Image::ImageError("rotation of " + std::to_string(transform.rotation) +
                                            " degrees is not supported");
                }
                // The check above leaves 0, 90, 180 or 270, so the division gives the 0 to 3 that
                // quarterTurns requires. No sign change is needed, as both count anticlockwise.
                geometry.Orient(Orientation{transform.rotation / 90, false});
                break;
            case Heif::HeifTransform::Mirror:
                if (transform.mirrorAxis != 0 && transform.mirrorAxis != 1) {
                    throw Image::ImageError("mirror axis " + std::to_string(transform.mirrorAxis) +
                                            " is not supported");
                }
                geometry.Orient(transform.mirrorAxis == 1 ? Orientation::MirroredLeftRight()
                                                          : Orientation::MirroredTopBottom());
                break;
        }
    }
    return geometry;
}

uint32_t DisplayGeometry::DisplayWidth() const {
    // An odd number of quarter turns lays the crop on its side; a mirror never changes the size.
    return m_orientation.SwapsAxes() ? m_crop.height : m_crop.width;
}

uint32_t DisplayGeometry::DisplayHeight() const {
    return m_orientation.SwapsAxes() ? m_crop.width : m_crop.height;
}

void DisplayGeometry::Orient(const Orientation& then) {
    m_orientation = Then(m_orientation, then);
}

// Maps the window back through the inverse orientation and narrows m_crop to it; the orientation
// stays. With a 100x60 crop at (0, 0) turned once, the display is 60x100, and a 20x30 window at
// its top left becomes the crop 30x20 at (70, 0).
void DisplayGeometry::CropDisplay(const Rect& window) {
    const uint64_t displayWidth = DisplayWidth(), displayHeight = DisplayHeight();
    // The sums are widened to 64 bits before adding, so a large left or top cannot wrap around and
    // pass. The check comes before m_crop changes, so a refused window leaves the geometry as it
    // was.
    if (window.width == 0 || window.height == 0 || uint64_t{window.left} + window.width > displayWidth ||
        uint64_t{window.top} + window.height > displayHeight) {
        throw Image::ImageError("crop " + std::to_string(window.width) + "x" + std::to_string(window.height) +
                                "+" + std::to_string(window.left) + "+" + std::to_string(window.top) +
                                " does not fit in the picture as shown (" + std::to_string(displayWidth) +
                                "x" + std::to_string(displayHeight) + ")");
    }
    // Corners in doubled coordinates about the centre, so that every value stays whole.
    const Matrix back = MatrixOf(Inverse(m_orientation));
    int64_t xs[2], ys[2];
    const int64_t cornersX[2] = {int64_t{window.left}, int64_t{window.left} + window.width};
    const int64_t cornersY[2] = {int64_t{window.top}, int64_t{window.top} + window.height};
    for (int i = 0; i < 2; ++i) {
        const int64_t dx = 2 * cornersX[i] - int64_t(displayWidth),
                      dy = 2 * cornersY[i] - int64_t(displayHeight);
        xs[i] = back[0] * dx + back[1] * dy + int64_t{m_crop.width};
        ys[i] = back[2] * dx + back[3] * dy + int64_t{m_crop.height};
    }
    // Turns and mirrors can exchange the two corners, hence the min and max. The halves are exact:
    // each doubled value differs from an even number by a display side less the equal crop side,
    // which cancels.
    const int64_t x0 = std::min(xs[0], xs[1]) / 2, x1 = std::max(xs[0], xs[1]) / 2;
    const int64_t y0 = std::min(ys[0], ys[1]) / 2, y1 = std::max(ys[0], ys[1]) / 2;
    // The mapped corners are relative to the present crop, so its left and top are added to return
    // to coded coordinates.
    m_crop =
        Rect{m_crop.left + uint32_t(x0), m_crop.top + uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

// Unlike CropDisplay, this takes coded coordinates, ignores the orientation and discards the
// earlier crop, so it can also widen what is shown.
void DisplayGeometry::SetCodedCrop(const Rect& crop) {
    if (crop.width == 0 || crop.height == 0 || uint64_t{crop.left} + crop.width > m_codedWidth ||
        uint64_t{crop.top} + crop.height > m_codedHeight) {
        throw Image::ImageError("crop outside the coded picture");
    }
    m_crop = crop;
}

std::vector<Heif::HeifTransform> DisplayGeometry::ToTransforms() const {
    std::vector<Heif::HeifTransform> transforms;
    if (!(m_crop == Rect{0, 0, m_codedWidth, m_codedHeight})) {
        Heif::HeifTransform clap;
        clap.kind = Heif::HeifTransform::Crop;
        clap.crop.widthN = m_crop.width;
        clap.crop.heightN = m_crop.height;
        // The window is centred on the picture's centre plus the offset: left edge
        // (W - w) / 2 + offset, so offset = left - (W - w) / 2, a whole or half pixel.
        clap.crop.horizOffN = int32_t(int64_t{2} * m_crop.left + m_crop.width - m_codedWidth);
        clap.crop.horizOffD = 2;
        clap.crop.vertOffN = int32_t(int64_t{2} * m_crop.top + m_crop.height - m_codedHeight);
        clap.crop.vertOffD = 2;
        transforms.push_back(clap);
    }
    if (m_orientation.quarterTurns != 0) {
        Heif::HeifTransform irot;
        irot.kind = Heif::HeifTransform::Turn;
        irot.rotation = m_orientation.quarterTurns * 90;
        transforms.push_back(irot);
    }
    if (m_orientation.mirrored) {
        Heif::HeifTransform imir;
        imir.kind = Heif::HeifTransform::Mirror;
        // Axis 1 suffices for all orientations, because a top-bottom flip is held as two turns
        // plus this mirror. The 'irot' must therefore come before it in the list.
        imir.mirrorAxis = 1;
        transforms.push_back(imir);
    }
    return transforms;
}

}  // namespace Tessellix::Edit
