/*
 * Checks the text made from a NAL type and a slice type over a table of number pairs, both inside
 * and outside the named ranges.
 */
#include "Proc/CodecParsers/H264NaluDump.h"

#include <gtest/gtest.h>

namespace Quillo::Proc::CodecParsers {
namespace {

TEST(H264NaluDumpTest, NamesTypeAndSliceOrX) {
    struct Case {
        SliceInfo info;
        const char* text;
    };
    // Type 0 and slice -1 print as U; numbers without a name print as X. The INT32 extremes must
    // do so too, so neither number may index a table unchecked.
    const Case cases[] = {
        {{5, 2}, "nalu: IDR, slice: I"},      {{1, 1}, "nalu: Non-IDR, slice: B"},
        {{0, -1}, "nalu: U, slice: U"},       {{1, 0}, "nalu: Non-IDR, slice: P"},
        {{2, 3}, "nalu: Part. A, slice: SP"}, {{9, 4}, "nalu: AUD, slice: SI"},
        {{12, 7}, "nalu: X, slice: X"},       {{-1, -2}, "nalu: X, slice: X"},
        {{10, 5}, "nalu: X, slice: X"},       {{INT32_MIN, INT32_MAX}, "nalu: X, slice: X"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SliceInfoToString(c.info), c.text) << c.info.nalType << ", " << c.info.sliceType;
    }
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
