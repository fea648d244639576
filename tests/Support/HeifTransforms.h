// Display transforms for tests, built the way the HEIF reader hands them on.
#pragma once

#include "App/Heif/HeifModel.h"

namespace Tessellix::Test {

inline Heif::HeifTransform Rotation(int degrees) {
    Heif::HeifTransform transform;
    transform.kind = Heif::HeifTransform::Turn;
    transform.rotation = degrees;
    return transform;
}

inline Heif::HeifTransform Mirror(int axis) {
    Heif::HeifTransform transform;
    transform.kind = Heif::HeifTransform::Mirror;
    transform.mirrorAxis = axis;
    return transform;
}

}  // namespace Tessellix::Test
