/*
 * Checks how blobs are made: zero-filled, copied from bytes, or as a view into an FFmpeg buffer.
 * Created blobs must carry zeroed padding beyond their reported size, because FFmpeg's bitstream
 * readers may read past the end of the data. Bad arguments give a null pointer, not an exception.
 */
#include "Host/Blob.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "Host/FFmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

namespace Quillo {
namespace {

bool AllZero(const unsigned char* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

TEST(BlobFFTest, NewBlobIsZeroedAndPadded) {
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(37);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->GetSize(), 37u);
    EXPECT_TRUE(AllZero(blob->GetBytes(), 37 + AV_INPUT_BUFFER_PADDING_SIZE));
}

// An empty blob still has an address and padding, so null is left to mean failure.
TEST(BlobFFTest, EmptyBlobIsNotNull) {
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(0);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->GetSize(), 0u);
    ASSERT_NE(blob->GetBytes(), nullptr);
    EXPECT_TRUE(AllZero(blob->GetBytes(), AV_INPUT_BUFFER_PADDING_SIZE));
}

TEST(BlobFFTest, CopyIsIndependentAndPadded) {
    unsigned char bytes[] = {1, 2, 3, 4, 5};
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(bytes, sizeof bytes);
    ASSERT_TRUE(blob);
    bytes[0] = 9;
    EXPECT_EQ(0, std::memcmp(blob->GetBytes(), "\x01\x02\x03\x04\x05", 5));
    EXPECT_TRUE(AllZero(blob->GetBytes() + 5, AV_INPUT_BUFFER_PADDING_SIZE));
}

TEST(BlobFFTest, ImpossibleSizeGivesNull) {
    // The largest size_t leaves no room to add the padding without overflow.
    EXPECT_FALSE(BlobFF::Create(static_cast<std::size_t>(-1)));
    EXPECT_FALSE(BlobFF::Create(nullptr, 1));
}

TEST(BlobFFTest, WrapReferencesTheBufferAndChecksTheRange) {
    const AVBufferRefPtr owner(av_buffer_allocz(16));
    AVBufferRef* buffer = owner.get();
    ASSERT_NE(buffer, nullptr);
    {
        const boost::intrusive_ptr<IBlob> view = BlobFF::Wrap(buffer, buffer->data + 4, 12);
        // Offset 4 plus 12 bytes ends exactly at 16. A length of 13 goes past the end, and an
        // empty view may start at 16 but not at 17.
        ASSERT_TRUE(view);
        EXPECT_EQ(av_buffer_get_ref_count(buffer), 2);
        view->GetWritableBytes()[0] = 0x7F;
        EXPECT_EQ(buffer->data[4], 0x7F);  // a view, not a copy
        EXPECT_FALSE(BlobFF::Wrap(buffer, buffer->data + 4, 13));
        EXPECT_FALSE(BlobFF::Wrap(buffer, buffer->data + 17, 0));
        EXPECT_TRUE(BlobFF::Wrap(buffer, buffer->data + 16, 0));
        EXPECT_FALSE(BlobFF::Wrap(nullptr, buffer->data, 1));
    }
    // The view has released its reference, which leaves the owner's alone.
    EXPECT_EQ(av_buffer_get_ref_count(buffer), 1);
}

}  // namespace
}  // namespace Quillo
