// Composes an overlay image ('iovl'): a canvas of the overlay's size painted with its fill colour,
// with each decoded layer placed at its offset in reference order (later layers on top) and cut at
// the canvas edges.
//
// The canvas takes the layers' pixel format; the fill colour (16-bit RGB) is brought to the canvas's
// depth and range and converted to YUV with the matrix that the picture is shown with. A chroma
// plane takes a layer at its offset divided by the subsampling, so an odd offset in a subsampled
// direction shifts the layer's chroma by half a sample.
//
// A layer with an alpha image is blended over what lies below it with that alpha ("over" on straight
// colour; colour premultiplied by its alpha is divided by it first), and the canvas's own alpha (its
// fill's) combines with the layers' as "over" does: a = a_layer + (1 - a_layer) a_below, the colour
// weighted by both. Blending works on the samples less their black (luma) or mid (chroma) level,
// which is blending the RGB colours as the YUV matrix is linear; a chroma sample takes the mean alpha
// of the luma samples it covers.
#pragma once

#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Heif/HeifImage.h"
#include "Host/Video.h"

namespace Tessellix::Decode {

struct OverlayLayer {
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture;
    // The layer's alpha image (its luma, in its own range, depth and size), or null for an opaque layer.
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> alpha;
    bool premultiplied = false;
};

struct ComposedOverlay {
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture;
    // Full range at the layers' depth; null where the fill is opaque (then so is every pixel).
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> alpha;
};

// `layers`: the decoded pictures of image.layers, in order. Throws Heif::HeifError when the layers'
// pixel formats differ.
ComposedOverlay ComposeOverlayLayers(const Heif::CodedImage& image, const std::vector<OverlayLayer>& layers);

// The same for opaque layers: the picture alone, or the canvas's alpha alone.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeOverlay(
    const Heif::CodedImage& image, const std::vector<boost::intrusive_ptr<Quillo::Proc::IDataVideo>>& layers);

// The canvas's alpha when its fill colour is not opaque: the fill's alpha where no layer lies, opaque
// under the layers, full range at the layers' depth. Null for an opaque fill.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeOverlayAlpha(
    const Heif::CodedImage& image, const std::vector<boost::intrusive_ptr<Quillo::Proc::IDataVideo>>& layers);

}  // namespace Tessellix::Decode
