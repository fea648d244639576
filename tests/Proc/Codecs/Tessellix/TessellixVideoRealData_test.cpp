// The whole chain on the real grid fixtures: an in-memory stream of one grid packet, the grid
// stream factory, the libavcodec tile decoder and the host's image blender. The composed planes
// must match the fixture's md5 bit for bit.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Effect.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"
#include "tests/Proc/Codecs/Tessellix/GridFixture.h"
#include "tests/Proc/Codecs/Tessellix/GridTestSupport.h"
#include "tests/Support/TestData.h"

namespace {

using Quillo::Conf::IFormatCodecVideo;
using Quillo::Proc::IDataVideo;
using Quillo::Proc::Codec::DecoderInternalVideo;
using Quillo::Proc::Codec::TessellixVideo;
using namespace Tessellix::Test::Grid;

// FindChild compares this key as whole text, including the word "class" inside the angle brackets,
// so any other spelling of the type finds nothing.
constexpr const char* kStatisticsNode =
    "Quillo::Proc::Codec::StreamDecoderImpl<class Quillo::Proc::IStreamVideo>::GetStatistic";

// One run of the test: a fixture, the framing to load it in, and the pixel format that both the
// stream's format and the composed picture must report.
struct Source {
    const char* name;
    Framing framing;
    Quillo::PixFmt pixelFormat;
};

// Gives the first child of that name, or null if there is none. The pointer leads into node, so
// node must outlive it; the test therefore keeps the statistics in a local variable.
const Quillo::Core::Property* FindChild(const Quillo::Core::Property& node, const std::string& name) {
    for (const Quillo::Core::Property::Child& child : node.GetChildren()) {
        if (child.first == name) {
            return &child.second;
        }
    }
    return nullptr;
}

class GridChainOnFixture : public ::testing::TestWithParam<Source> {};

TEST_P(GridChainOnFixture, ComposedPictureMatchesTheFixtureBitForBit) {
    const Source& source = GetParam();
    const GridFixture fixture = LoadGridFixture(GridFolder(source.name), source.name, source.framing);
    const auto stream = MakeFixtureStream(fixture);
    ASSERT_TRUE(TessellixVideo::IsGrid(stream));

    // Declared as a pointer to the base class because the wrapper takes this very variable by
    // reference: it is passed without std::move and must be empty afterwards, which shows that
    // ownership has moved.
    std::unique_ptr<DecoderInternalVideo> tileDecoder =
        std::make_unique<Tessellix::TileDecoder::HevcTileDecoderFF>();
    const auto video = TessellixVideo::CreateDecoderVideoGridWrapper(stream, tileDecoder,
                                                                     Quillo::Proc::EffectFactoryFF::Create());
    EXPECT_FALSE(tileDecoder);
    ASSERT_TRUE(video);

    // The format must already describe the whole picture, not one tile, before anything has been
    // decoded through this stream.
    const boost::intrusive_ptr<IFormatCodecVideo> format = video->GetFormatCodec();
    EXPECT_EQ(format->GetWidth(), fixture.width);
    EXPECT_EQ(format->GetHeight(), fixture.height);
    EXPECT_EQ(format->GetPixelFormat(), source.pixelFormat);

    const boost::intrusive_ptr<IDataVideo> picture = video->GetDataVideo();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetFrameInfo().width, fixture.width);
    EXPECT_EQ(picture->GetFrameInfo().height, fixture.height);
    EXPECT_EQ(picture->GetPixelFormat(), source.pixelFormat);
    EXPECT_EQ(picture->GetTime(), 0);
    EXPECT_EQ(picture->GetDuration(), kFixtureDuration);
    const std::vector<unsigned char> planes = PackedPlanes(*picture);
    // Chroma sizes round up for odd dimensions: a 5x3 picture has 3 * 2 = 6 samples in each chroma
    // plane, 15 + 2 * 6 = 27 bytes in all. Both pixel formats used here are 8-bit 4:2:0 and differ
    // only in range, so one formula serves them.
    const std::size_t chroma = ((fixture.width + 1) / 2) * static_cast<std::size_t>((fixture.height + 1) / 2);
    // Checked before the hash, so that a wrong layout shows up as a size and not just as a
    // different md5.
    ASSERT_EQ(planes.size(), std::size_t{fixture.width} * fixture.height + 2 * chroma);
    EXPECT_EQ(Tessellix::Test::Md5Hex(planes.data(), planes.size()), fixture.composedMd5);
    // The stream holds a single packet, so the second read must report the end with a null
    // picture.
    EXPECT_FALSE(video->GetDataVideo());

    // Read after the decoding, since the counters checked below count finished work.
    const Quillo::Core::Property statistics = video->GetStatistic();
    const Quillo::Core::Property* node = FindChild(statistics, kStatisticsNode);
    // Stops before node is dereferenced, and prints the whole tree to show which keys are there.
    ASSERT_NE(node, nullptr) << statistics.ToString();
    EXPECT_EQ((*node)[Quillo::Core::PerformanceTimer::IMPL_NAME].GetString(),
              "HevcTileDecoderFF (libavcodec hevc)");
    EXPECT_EQ((*node)[Quillo::Core::PerformanceTimer::CODEC].GetString(), IFormatCodecVideo::CODEC_ID_HEVC);
    // Counts grid pictures, not tiles: one packet gives 1, however many tiles it holds.
    EXPECT_EQ((*node)["Tessellix: m_processedCount"].GetInt(), 1);
    EXPECT_EQ((*node)["Tessellix: m_allTime"].GetDouble(), 0.0);
    EXPECT_EQ((*node)["Tessellix: m_addTileTime"].GetDouble(), 0.0);
    // The tile decoder's own count must equal the fixture's number of tiles, which also reveals a
    // tile decoded twice, something the finished picture might not show.
    EXPECT_EQ((*node)["HevcTileDecoderFF: decodedTiles"].GetInt64(), fixture.tiles);

    Quillo::Proc::InfoCollector info;
    video->Accept(&info);
    // Calling front() on an empty container is undefined, so the test must stop here if nothing
    // was collected.
    ASSERT_FALSE(info.m_info.empty());
    EXPECT_EQ(info.m_info.front(), "StreamDecoderImpl: HevcTileDecoderFF (libavcodec hevc)");
}

// photo and xiaomi are full range and their last column and row of tiles reach past the picture;
// grid_2x2 and grid_960x640 are limited range and their tiles fill the picture exactly.
INSTANTIATE_TEST_SUITE_P(Fixtures, GridChainOnFixture,
                         ::testing::ValuesIn(AvailableGridCases(std::vector<Source>{
                             {"photo", Framing::LengthPrefixed, AV_PIX_FMT_YUVJ420P},
                             {"photo", Framing::AnnexB, AV_PIX_FMT_YUVJ420P},
                             {"grid_2x2", Framing::LengthPrefixed, AV_PIX_FMT_YUV420P},
                             {"grid_2x2", Framing::AnnexB, AV_PIX_FMT_YUV420P},
                             {"xiaomi", Framing::LengthPrefixed, AV_PIX_FMT_YUVJ420P},
                             {"xiaomi", Framing::AnnexB, AV_PIX_FMT_YUVJ420P},
                             {"grid_960x640", Framing::LengthPrefixed, AV_PIX_FMT_YUV420P},
                             {"grid_960x640", Framing::AnnexB, AV_PIX_FMT_YUV420P}})),
                         [](const ::testing::TestParamInfo<Source>& parameter) {
                             // Each fixture is listed once per framing, so the suffix keeps the
                             // test names unique, as in photo_hvcC and photo_AnnexB.
                             return std::string(parameter.param.name) +
                                    (parameter.param.framing == Framing::AnnexB ? "_AnnexB" : "_hvcC");
                         });

}  // namespace
