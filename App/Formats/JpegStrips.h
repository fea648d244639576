// A baseline JPEG coded in horizontal strips on several threads and joined into one file.
//
// Each strip is a whole number of MCU rows, coded on its own as a complete JPEG with the same
// settings; restart markers make the joint legal: the file's DRI sets the restart interval to one
// strip's MCUs, so that every strip starts with fresh DC predictions, exactly as its own JPEG did.
// The file is the first strip's header (its frame height patched to the picture's, DRI added),
// the strips' entropy-coded data with RST0..RST7 between them, and EOI. The coefficients are those
// a single pass would code; only the restart markers (a few bytes per strip) differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "App/Files/AtomicFile.h"
#include "App/Formats/OrderedStrips.h"

namespace Tessellix::Formats {

struct JpegStripPlan {
    uint32_t stripRows = 0;  // every strip's but the last
    std::size_t count = 1;
};

// Strips of whole MCU rows (`mcuHeight` rows of an MCU, `mcuColumns` MCUs in a row), each covering
// StripInputBytes of the picture's input (`bytesPerRow` a row), and short enough for a restart
// interval (at most 65535 MCUs). The plan depends on the picture alone, so the file does too.
JpegStripPlan PlanJpegStrips(uint32_t height, uint32_t mcuHeight, uint32_t mcuColumns,
                             std::size_t bytesPerRow);

// `encode(first, rows, header)` gives a complete JPEG of picture rows [first, first + rows), coded with
// the same settings for every strip; `header` is true for the first strip only, whose markers (JFIF,
// EXIF, ICC...) become the file's. Throws ImageError when a strip is not a JPEG this can join.
void WriteJpegStrips(Files::AtomicFile& file, uint32_t height, uint32_t mcuHeight, uint32_t mcuColumns,
                     std::size_t bytesPerRow, unsigned threads,
                     const std::function<StripBytes(uint32_t first, uint32_t rows, bool header)>& encode);
// The same into any sink of bytes (a JPEG coded into memory).
using ByteSink = std::function<void(const void* data, std::size_t size)>;
void WriteJpegStrips(const ByteSink& write, uint32_t height, uint32_t mcuHeight, uint32_t mcuColumns,
                     std::size_t bytesPerRow, unsigned threads,
                     const std::function<StripBytes(uint32_t first, uint32_t rows, bool header)>& encode);

}  // namespace Tessellix::Formats
