// Composes an overlay image ('iovl'): a canvas of the overlay's size painted with its fill colour,
// with each decoded layer placed at its offset in reference order (later layers on top) and cut at
// the canvas edges.
//
// The canvas takes the layers' pixel format; the fill colour (16-bit RGB) is brought to the canvas's
// depth and range and converted to YUV with the matrix that the picture is shown with. A chroma
// plane takes a layer at its offset divided by the subsampling, so an odd offset in a subsampled
// direction shifts the layer's chroma by half a sample.
#pragma once

#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Heif/HeifImage.h"
#include "Host/Video.h"

namespace Tessellix::Decode {

// `layers`: the decoded pictures of image.layers, in order. Throws Heif::HeifError when the layers'
// pixel formats differ.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeOverlay(
    const Heif::CodedImage& image, const std::vector<boost::intrusive_ptr<Quillo::Proc::IDataVideo>>& layers);

// The canvas's alpha when its fill colour is not opaque: the fill's alpha where no layer lies, opaque
// under the layers, full range at the layers' depth. Null for an opaque fill.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeOverlayAlpha(
    const Heif::CodedImage& image, const std::vector<boost::intrusive_ptr<Quillo::Proc::IDataVideo>>& layers);

}  // namespace Tessellix::Decode
