// The H.264 toolkit through its one header, and the locations that its failures carry.
#include "Proc/CodecParsers/H264CodecParser.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Proc/Support/FailureInfo.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using namespace Tessellix::Test;

// A Baseline SPS whose seq_parameter_set_id is 32, one past its range: profile_idc 66, constraint
// byte, level_idc 30, then ue(32) = 00000 100001.
const Bytes kSpsWithIdOutOfRange = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0x04, 0x20};

std::string ThrowFunctionOf(const boost::exception& failure) {
    const char* const* function = boost::get_error_info<boost::throw_function>(failure);
    return function ? *function : "";
}

TEST(H264ToolkitTest, OneHeaderOffersEveryPartOfTheToolkit) {
    H264Sps sps;
    EXPECT_THROW(ParseH264Sps(kSpsWithIdOutOfRange.data(), kSpsWithIdOutOfRange.size(), sps), Exception);
    EXPECT_EQ(SliceInfoToString(SliceInfo{NALU_TYPE_IDR, 2}), "nalu: IDR, slice: I");
    H264PTSRestorer restorer(false, 0);
    EXPECT_EQ(restorer.GetPacket().packet, nullptr);
}

// A failure is located at the check that fails, in the file that holds it, not in a helper that
// only formats the message.
TEST(H264ToolkitTest, RangeFailureIsLocatedAtTheRangeCheck) {
    H264Sps sps;
    try {
        ParseH264Sps(kSpsWithIdOutOfRange.data(), kSpsWithIdOutOfRange.size(), sps);
        FAIL() << "an SPS id of 32 was read";
    } catch (const Exception& failure) {
        EXPECT_EQ(DescriptionOf(failure), "H.264 seq_parameter_set_id 32 is outside 0..31");
        EXPECT_NE(ThrowFileOf(failure).find("Proc/CodecParsers/H264ParameterSets.cpp"), std::string::npos)
            << ThrowFileOf(failure);
        EXPECT_NE(ThrowFunctionOf(failure).find("ReadUeAtMost"), std::string::npos)
            << ThrowFunctionOf(failure);
    }
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
