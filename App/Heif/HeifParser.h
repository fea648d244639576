// Reads the boxes of a HEIF file (ftyp, meta with hdlr, pitm, iinf, iloc, iref, iprp, idat) into
// a HeifFileModel. Everything is checked against the data and the limits; item data is not read,
// only located. Failures throw HeifError naming the problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

HeifFileModel ParseHeif(const uint8_t* data, std::size_t size, const HeifLimits& limits);
// The same of a file's first `size` bytes, its boxes up to 'meta' (what ReadHeifHead holds), the
// items located within its `fileSize` bytes.
HeifFileModel ParseHeifHead(const uint8_t* data, std::size_t size, uint64_t fileSize,
                            const HeifLimits& limits);

// The 'ftyp' brands that make a file one this reader takes (any of them, major or compatible).
bool IsHeifBrand(const std::string& brand);

}  // namespace Tessellix::Heif
