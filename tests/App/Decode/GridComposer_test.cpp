/*
 * Holds the app's own grid composition to the picture the Tessellix plug-in makes from the same
 * tiles, in format, frame description and every visible sample. One test decodes each listed file
 * both ways. The other cuts the last tile out of the packet and feeds the shortened input to both,
 * to compare how they paint a cell that has no tile.
 */
#include "App/Decode/GridComposer.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/TilePackets.h"
#include "App/Heif/HeifFile.h"
#include "App/Image/YuvView.h"
#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Blob.h"
#include "Host/Effect.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"
#include "tests/Support/ExpectedSums.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Quillo::Proc::IDataVideo;

// Same format, frame description and samples (rows without their padding).
void ExpectSamePicture(const IDataVideo& expected, const IDataVideo& actual) {
    // A fatal check, because the row size worked out from the first picture is used to read both.
    // It leaves only this helper, so the calling test carries on with its next comparison.
    ASSERT_EQ(expected.GetPixelFormat(), actual.GetPixelFormat());
    EXPECT_TRUE(expected.GetFrameInfo() == actual.GetFrameInfo());
    const Image::YuvView a = Image::ViewOf(expected);
    const Image::YuvView b = Image::ViewOf(actual);
    for (int plane = 0; plane < a.layout.components; ++plane) {
        const std::size_t rowBytes = std::size_t(a.planes[plane].width) * a.layout.BytesPerSample();
        // The heights must agree before the loop, or it could read rows the second picture does
        // not have.
        ASSERT_EQ(a.planes[plane].height, b.planes[plane].height);
        for (uint32_t y = 0; y < a.planes[plane].height; ++y) {
            ASSERT_EQ(std::memcmp(a.planes[plane].Row(y), b.planes[plane].Row(y), rowBytes), 0)
                << "plane " << plane << " row " << y;
        }
    }
}

TEST(GridComposer, GivesThePluginsPictureForEveryListedFile) {
    std::vector<ExpectedSum> files = ReadExpectedSums("expected.md5");
    const std::vector<ExpectedSum> camera = ReadExpectedSums("camera.md5");
    files.insert(files.end(), camera.begin(), camera.end());
    ASSERT_FALSE(files.empty());
    for (const ExpectedSum& sum : files) {
        const std::string& file = sum.path;
        SCOPED_TRACE(file);
        // The plug-in's picture is made once per file and serves as the reference for both thread
        // counts below; the listed sums are not used here, only the paths.
        Decode::DecodeOptions plugin;
        plugin.throughGridPlugin = true;
        plugin.threads = 2;
        const Decode::DecodedImage expected = DecodeHeifFile(file, plugin);
        for (const unsigned threads : {1u, 5u}) {
            Decode::DecodeOptions composed;
            composed.threads = threads;
            const Decode::DecodedImage actual = Decode::DecodeHeifFile(file, composed);
            ExpectSamePicture(*expected.picture, *actual.picture);
        }
    }
}

// The grid's packet without its last tile: that cell is left to the plug-in's black.
boost::intrusive_ptr<Quillo::Proc::IDataPacket> WithoutLastTile(const Heif::HeifImageInput& input) {
    const std::vector<Decode::TileUnits> tiles = Decode::SplitGridPacket(*input.packet, input.lengthSize);
    const boost::intrusive_ptr<Quillo::IBlob> payload = input.packet->GetBlob();
    // The last tile's units sit at the end of the payload, so everything before its first unit is
    // kept: if that unit starts at byte 900, the new packet holds 900 bytes. The grid must have at
    // least one tile and the last tile at least one unit, since back() and front() are undefined
    // on empty vectors.
    const std::size_t kept = static_cast<std::size_t>(tiles.back().front().first - payload->GetBytes());
    AVPacket* packet = Quillo::CreatePacket(kept);
    // The bytes are copied into a packet of their own, so the one in the input stays whole.
    std::memcpy(packet->data, payload->GetBytes(), kept);
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0, 0);
}

void ExpectLastCellPaintedBlack(const std::string& path) {
    const Heif::HeifFile file(path);
    const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
    Heif::HeifImageInput input = Heif::ReadHeifImageInput(file, image);
    // Only the packet changes. The image description still promises the full grid, which is what
    // leaves the last cell without a tile, and both decoders below start from this same input.
    input.packet = WithoutLastTile(input);

    std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo> tileDecoder =
        std::make_unique<TileDecoder::HevcTileDecoderFF>();
    const boost::intrusive_ptr<IDataVideo> expected =
        Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper(
            Heif::CreateHeifImageStream(input), tileDecoder, Quillo::Proc::EffectFactoryFF::Create())
            ->GetDataVideo();
    // Checked before the comparison dereferences it.
    ASSERT_TRUE(expected);
    const boost::intrusive_ptr<IDataVideo> actual = Decode::ComposeGrid(input, image, 3);
    ExpectSamePicture(*expected, *actual);
    // The last cell's corner is black, not the zeroed memory of a fresh picture (full range: luma 0
    // and chroma 128).
    const Image::YuvView view = Image::ViewOf(*actual);
    // The bottom right chroma sample belongs to the last cell. Comparing the two pictures alone
    // would also pass if both had left that cell zeroed, so its value is checked outright.
    EXPECT_EQ(view.planes[1].Row(view.planes[1].height - 1)[view.planes[1].width - 1], 128);
}

TEST(GridComposer, CellsWithoutATileArePaintedThePluginsBlack) {
    for (const std::string& path : SamplePaths({"heif/photo.heic"}, {"heif/xiaomi.heic"})) {
        SCOPED_TRACE(path);
        ExpectLastCellPaintedBlack(path);
    }
}

}  // namespace
}  // namespace Tessellix::Test
