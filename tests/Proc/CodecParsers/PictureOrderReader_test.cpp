#include "Proc/CodecParsers/PictureOrder.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Host/Exception.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using Tessellix::Test::AnnexBUnit;
using Tessellix::Test::Bytes;
using Tessellix::Test::Concat;
using Tessellix::Test::RbspWriter;

// An interlaced H.264 stream coded as field pictures: 128x96 frames (8x3 macroblock pairs),
// pic_order_cnt_type 0 with 6-bit lsb, frame_num of 4 bits, no VUI.
Bytes Sps() {
    RbspWriter bits;
    bits.U(8, 77).U(8, 0).U(8, 30).Ue(0).Ue(0).Ue(0).Ue(2).Ue(1).Flag(false).Ue(7).Ue(2);
    bits.Flag(false).Flag(false).Flag(true).Flag(false).Flag(false);  // field macroblocks allowed, no MBAFF
    return AnnexBUnit(0x67, bits.Finish());
}

Bytes Pps() {
    RbspWriter bits;
    bits.Ue(0).Ue(0).Flag(false).Flag(false).Ue(0).Ue(0).Ue(0).Flag(false).U(2, 0).Se(0).Se(0).Se(0);
    bits.Flag(true).Flag(false).Flag(false);
    return AnnexBUnit(0x68, bits.Finish());
}

// The first slice of a field: I slices (slice_type 7), the IDR one with idr_pic_id 0.
Bytes FieldSlice(bool idr, bool bottom, uint32_t frameNum, uint32_t pocLsb) {
    RbspWriter bits;
    bits.Ue(0).Ue(7).Ue(0).U(4, frameNum).Flag(true).Flag(bottom);
    if (idr) {
        bits.Ue(0);
    }
    bits.U(6, pocLsb);
    bits.U(idr ? 2 : 1, 0);  // dec_ref_pic_marking
    bits.U(4, 0xA);          // the start of the slice data
    return AnnexBUnit(idr ? 0x65 : 0x61, bits.Finish());
}

std::unique_ptr<IPictureOrderReader> FieldStreamReader() {
    const Bytes extradata = Concat({Sps(), Pps()});
    return CreatePictureOrderReader(PictureOrderCodec::H264, extradata.data(), extradata.size(), 0);
}

TEST(H264PictureOrderReaderTest, FieldsInPacketsOfTheirOwnPairIntoOneFrame) {
    const auto reader = FieldStreamReader();
    const std::vector<Bytes> packets = {FieldSlice(true, false, 0, 0), FieldSlice(false, true, 0, 1),
                                        FieldSlice(false, false, 1, 4), FieldSlice(false, true, 1, 5)};
    std::vector<PacketPictureOrder> orders;
    for (const auto& packet : packets) {
        orders.push_back(reader->ReadPacket(packet.data(), packet.size()));
    }
    EXPECT_TRUE(orders[0].startsSequence);
    EXPECT_FALSE(orders[0].secondField);
    EXPECT_TRUE(orders[1].secondField);
    EXPECT_FALSE(orders[2].secondField);
    EXPECT_TRUE(orders[3].secondField);
    EXPECT_EQ(orders[0].poc, 0);
    EXPECT_EQ(orders[2].poc, 4);
    for (const PacketPictureOrder& order : orders) {
        EXPECT_EQ(order.warning, "");
    }
    // Without bitstream_restriction_flag the limit is MaxDpbFrames: level 3 allows 8100 macroblocks, 168
    // frames of 48, at most 16.
    EXPECT_EQ(reader->GetSequenceTiming().maxNumReorder, 16u);
}

TEST(H264PictureOrderReaderTest, BothFieldsInOnePacketAreOneFrame) {
    const auto reader = FieldStreamReader();
    const Bytes packet = Concat({FieldSlice(true, false, 0, 2), FieldSlice(false, true, 0, 3)});
    const PacketPictureOrder order = reader->ReadPacket(packet.data(), packet.size());
    EXPECT_TRUE(order.hasPicture);
    EXPECT_FALSE(order.secondField);
    EXPECT_EQ(order.poc, 2);
    EXPECT_EQ(order.warning, "");
}

TEST(H264PictureOrderReaderTest, SliceNamingAnUnseenParameterSetIsRefused) {
    const auto reader = CreatePictureOrderReader(PictureOrderCodec::H264, nullptr, 0, 0);
    const Bytes packet = FieldSlice(true, false, 0, 0);
    EXPECT_THROW(reader->ReadPacket(packet.data(), packet.size()), Exception);
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
