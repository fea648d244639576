/*
 * Checks the video format object: the values it starts with, how it stores an aspect ratio, and
 * what a clone shares with its source. The clone test fills in one format, compares the copy, then
 * changes the copy and looks at the original again, so state shared by mistake would show.
 */
#include "Host/Format.h"

#include <gtest/gtest.h>

namespace Quillo::Conf {
namespace {

// The frame rate starts as 0/1, a valid rational number, so it can be compared although no rate is
// set.
TEST(FormatCodecVideoTest, StartsEmpty) {
    const auto format = IFormatCodecVideo::Create();
    EXPECT_EQ(format->GetCodecID(), IFormatCodec::CODEC_ID_NONE);
    EXPECT_FALSE(format->ExistsCodecID());
    EXPECT_FALSE(format->GetExtradata());
    EXPECT_EQ(format->GetWidth(), 0u);
    EXPECT_EQ(format->GetHeight(), 0u);
    EXPECT_EQ(format->GetFrameRate(), boost::rational<int64_t>(0, 1));
    EXPECT_EQ(format->GetPixelFormat(), AV_PIX_FMT_NONE);
    EXPECT_TRUE(format->GetProperties().GetChildren().empty());
}

TEST(FormatCodecVideoTest, InitByPixelAspectStoresZeroTermsAsOne) {
    const auto format = IFormatCodecVideo::Create();
    // An aspect of 0:3 is stored as 1:3. Only the zero term is replaced, and the frame info
    // reports the same stored value.
    format->InitByPixelAspect(640, 480, 0, 3);
    EXPECT_EQ(format->GetWidth(), 640u);
    EXPECT_EQ(format->GetHeight(), 480u);
    EXPECT_EQ(format->GetFrameAspectX(), 1u);
    EXPECT_EQ(format->GetFrameAspectY(), 3u);
    const FrameInfo info = format->GetFrameInfo();
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.aspectY, 3u);
}

TEST(FormatCodecVideoTest, CloneIsDeep) {
    const auto format = IFormatCodecVideo::Create();
    format->SetCodecID(IFormatCodecVideo::CODEC_ID_HEVC);
    format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_WIDTH, int64_t{512});
    format->SetExtradata(BlobFF::Create(4));
    format->InitByPixelAspect(1024, 768, 1, 1);
    format->SetPixelFormat(AV_PIX_FMT_YUV420P);
    format->SetFrameRate(boost::rational<int64_t>(25, 1));
    format->SetLossless(true);

    const auto copy = format->Clone();
    EXPECT_EQ(copy->GetCodecID(), "hevc");
    EXPECT_TRUE(copy->ExistsCodecID());
    EXPECT_EQ(copy->GetProperties()[IFormatCodecVideo::TAG_HEIF_GRID_WIDTH].GetInt64(), 512);
    // This compares pointers, not contents: the clone refers to the same extradata blob, so
    // writing into that blob would be seen through both formats.
    EXPECT_EQ(copy->GetExtradata(), format->GetExtradata());
    EXPECT_EQ(copy->GetFrameInfo(), format->GetFrameInfo());
    EXPECT_EQ(copy->GetPixelFormat(), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(copy->GetFrameRate(), boost::rational<int64_t>(25, 1));
    EXPECT_TRUE(copy->IsLossless());
    // The clone starts with its own reference count and does not take over that of the source.
    EXPECT_EQ(copy->GetRefCount(), 1u);

    // Size, properties and codec are changed on the copy only. The property matters most here,
    // since a shared property tree would turn the original's 512 into 256.
    copy->InitByPixelAspect(512, 512, 1, 1);
    copy->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_WIDTH, int64_t{256});
    copy->SetCodecID(IFormatCodecVideo::CODEC_ID_H264);
    EXPECT_EQ(format->GetWidth(), 1024u);
    EXPECT_EQ(format->GetProperties()[IFormatCodecVideo::TAG_HEIF_GRID_WIDTH].GetInt64(), 512);
    EXPECT_EQ(format->GetCodecID(), "hevc");
}

}  // namespace
}  // namespace Quillo::Conf
