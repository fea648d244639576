// Grouping the slice segments of HEVC NAL units into coded pictures. A coded picture may be split
// into several slice segments (cameras write tiles of two to four); each picture begins with a
// segment whose first_slice_segment_in_pic_flag is set (ITU-T H.265 7.4.7.1), the first bit after the
// two-byte NAL unit header.
#pragma once

#include <cstddef>
#include <vector>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Quillo::Proc::CodecParsers {

// True for a slice unit that begins a coded picture. A unit too short to hold the flag is taken
// for the start of a picture, as a unit of its own.
QUILLO_CODECPARSERS_API bool IsFirstSliceSegmentInPicture(const NaluList::value_type& unit);

// The slice units of `units` (IsHevcVclNalu; every other unit is dropped), in order, one list per
// coded picture. A leading segment that does not begin a picture still starts one, so that no slice
// is lost.
QUILLO_CODECPARSERS_API std::vector<NaluList> GroupSlicesIntoPictures(const NaluList& units);

// The coded pictures of data framed as `lengthSize` says (FindNalus), each as its slice units
// together with the bytes that frame them (WithFraming): what a decoder of that one picture is given,
// in the framing the data came in. Malformed length prefixes fail as FindMP4Nalus does.
QUILLO_CODECPARSERS_API std::vector<NaluList> FramedPictures(const unsigned char* data, std::size_t size,
                                                             std::size_t lengthSize);

}  // namespace Quillo::Proc::CodecParsers
