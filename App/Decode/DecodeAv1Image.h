// Decodes an AV1 image of a HEIF (AVIF) file: one 'av01' item, or a grid of them composed by the
// tile-parallel composer that HEVC grids use. The CPUs given are shared out between tile workers
// and the decoder threads of each.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "App/Decode/GridComposer.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "Host/Video.h"

namespace Tessellix::Decode {

// The picture as coded, at its coded size (which the caller holds to the declared one). Throws
// HeifError naming the file and the item when the image cannot be decoded.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeAv1Image(const Heif::HeifFile& file,
                                                              const Heif::CodedImage& image, unsigned threads,
                                                              const WhileComposing& whileComposing = {});

}  // namespace Tessellix::Decode
