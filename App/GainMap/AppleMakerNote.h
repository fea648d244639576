// The two numbers of an Apple maker note that set an iPhone photo's HDR headroom (tags 33 and 48
// of the maker note behind EXIF's MakerNote tag). The EXIF block is walked with bounds of its own:
// IFD0, its Exif IFD pointer, the MakerNote entry, and the maker note's IFD ("Apple iOS\0", a
// version, "MM", then entries whose offsets count from the maker note's start).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace Tessellix::GainMap {

struct AppleMakerNoteHdr {
    std::optional<double> tag33;
    std::optional<double> tag48;
};

// From a TIFF-structured EXIF block ("II"/"MM" first). Both absent when the block has no Apple
// maker note. Throws GainMapError when the walk leaves the block or a tag is of a type that holds
// no number.
AppleMakerNoteHdr ReadAppleMakerNoteHdr(const std::vector<uint8_t>& tiff);

}  // namespace Tessellix::GainMap
