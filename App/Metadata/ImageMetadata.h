// The metadata of one picture that goes with it into the written files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessellix::Metadata {

struct ImageMetadata {
    // The TIFF-structured EXIF block (from its "II"/"MM" byte-order mark on); empty when none.
    std::vector<uint8_t> exif;
    // The XMP packet, UTF-8 XML; empty when none.
    std::vector<uint8_t> xmp;
    // What was passed over while reading it (a damaged EXIF block, ...), one message each.
    std::vector<std::string> warnings;
};

}  // namespace Tessellix::Metadata
