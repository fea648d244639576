// Decodes an image whose coded pictures are decoded item by item on the host, outside the HEVC
// plug-in: AV1 ('av01') and JPEG ('jpeg') items, one alone or a grid of them composed by the
// tile-parallel composer that HEVC grids use. The CPUs given are shared out between tile workers
// and, for AV1, the decoder threads of each.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "App/Decode/GridComposer.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "Host/Video.h"

namespace Tessellix::Decode {

// The picture as coded, at its coded size (which the caller holds to the declared one). Throws
// HeifError naming the file and the item when the image cannot be decoded.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeItemPictures(const Heif::HeifFile& file,
                                                                  const Heif::CodedImage& image,
                                                                  unsigned threads,
                                                                  const WhileComposing& whileComposing = {});

}  // namespace Tessellix::Decode
