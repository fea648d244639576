/*
 * Cuts a buffer of NAL units into coded pictures: the units are located, everything but slice data
 * is dropped, and a new list opens at each first slice segment. Each unit is then widened
 * backwards over its framing. The lists only point into the caller's buffer, which must outlive
 * them.
 */
#include "Proc/CodecParsers/HevcPictureSlices.h"

#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace Quillo::Proc::CodecParsers {

namespace {
constexpr std::size_t kNalHeaderBytes = 2;
}  // namespace

bool IsFirstSliceSegmentInPicture(const NaluList::value_type& unit) {
    // The size test comes first, so the third byte is read only when present; a byte of 0xA0
    // begins a picture, 0x20 continues one.
    return unit.second <= kNalHeaderBytes || (unit.first[kNalHeaderBytes] & 0x80u) != 0;
}

std::vector<NaluList> GroupSlicesIntoPictures(const NaluList& units) {
    std::vector<NaluList> pictures;
    for (const NaluList::value_type& unit : units) {
        if (!IsHevcVclNalu(unit)) {
            continue;
        }
        if (pictures.empty() || IsFirstSliceSegmentInPicture(unit)) {
            pictures.emplace_back();
        }
        pictures.back().push_back(unit);
    }
    return pictures;
}

std::vector<NaluList> FramedPictures(const unsigned char* data, std::size_t size, std::size_t lengthSize) {
    NaluList units;
    FindNalus(data, size, units, lengthSize);
    std::vector<NaluList> pictures = GroupSlicesIntoPictures(units);
    const std::size_t framing = FramingWidth(lengthSize);
    for (NaluList& picture : pictures) {
        picture = WithFraming(std::move(picture), framing);
    }
    return pictures;
}

}  // namespace Quillo::Proc::CodecParsers
