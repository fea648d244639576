// The plug-in as a host meets it: the library loaded by its path, its two entry points looked up by
// their exported names, and a grid decoded through them alone, bit for bit against the grid
// fixtures (the project's own, and the shared real files where they are). The names are those of GCC's C++
// ABI, the same for ELF and for a MinGW DLL.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Effect.h"
#include "Host/Stream.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"
#include "tests/Proc/Codecs/Tessellix/GridFixture.h"
#include "tests/Proc/Codecs/Tessellix/GridTestSupport.h"
#include "tests/Support/Demangle.h"
#include "tests/Support/LoadedLibrary.h"
#include "tests/Support/TestData.h"

namespace {

using Quillo::Proc::IEffectFactory;
using Quillo::Proc::IStreamRaw;
using Quillo::Proc::IStreamVideo;
using Quillo::Proc::Codec::DecoderInternalVideo;
using namespace Tessellix::Test::Grid;

using IsGridFunction = bool(const boost::intrusive_ptr<IStreamRaw>&);
using CreateFunction = boost::intrusive_ptr<IStreamVideo>(const boost::intrusive_ptr<IStreamRaw>&,
                                                          std::unique_ptr<DecoderInternalVideo>&,
                                                          const boost::intrusive_ptr<const IEffectFactory>&);

constexpr const char* kIsGrid =
    "_ZN6Quillo4Proc5Codec14TessellixVideo6IsGridERKN5boost13intrusive_ptrINS0_10IStreamRawEEE";
constexpr const char* kCreateDecoderVideoGridWrapper =
    "_ZN6Quillo4Proc5Codec14TessellixVideo29CreateDecoderVideoGridWrapperERKN5boost13intrusive_ptrINS0_"
    "10IStreamRawEEERSt10unique_ptrINS1_20DecoderInternalVideoESt14default_deleteISA_EERKNS4_IKNS0_"
    "14IEffectFactoryEEE";

// The names looked up are the declarations' own, so a change of signature fails here rather than
// as a missing symbol.
TEST(LoadedPlugin, EntryPointNamesAreTheDeclarations) {
    EXPECT_EQ(
        Tessellix::Test::Demangle(kIsGrid),
        "Quillo::Proc::Codec::TessellixVideo::IsGrid(boost::intrusive_ptr<Quillo::Proc::IStreamRaw> const&)");
    EXPECT_EQ(Tessellix::Test::Demangle(kCreateDecoderVideoGridWrapper),
              "Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper("
              "boost::intrusive_ptr<Quillo::Proc::IStreamRaw> const&, "
              "std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo, "
              "std::default_delete<Quillo::Proc::Codec::DecoderInternalVideo> >&, "
              "boost::intrusive_ptr<Quillo::Proc::IEffectFactory const> const&)");
}

struct Source {
    const char* name;
    Framing framing;
};

class LoadedPluginOnFixture : public ::testing::TestWithParam<Source> {};

TEST_P(LoadedPluginOnFixture, DecodesTheGridBitForBitThroughItsTwoEntryPoints) {
    Tessellix::Test::LoadedLibrary plugin(Tessellix::Test::PluginPath());
    ASSERT_TRUE(plugin.IsLoaded()) << plugin.Error();
    IsGridFunction* const isGrid = plugin.Find<IsGridFunction>(kIsGrid);
    ASSERT_NE(isGrid, nullptr) << plugin.Error();
    CreateFunction* const create = plugin.Find<CreateFunction>(kCreateDecoderVideoGridWrapper);
    ASSERT_NE(create, nullptr) << plugin.Error();

    const GridFixture fixture =
        LoadGridFixture(GridFolder(GetParam().name), GetParam().name, GetParam().framing);
    const boost::intrusive_ptr<IStreamRaw> stream = MakeFixtureStream(fixture);
    ASSERT_TRUE(isGrid(stream));
    {
        std::unique_ptr<DecoderInternalVideo> tileDecoder =
            std::make_unique<Tessellix::TileDecoder::HevcTileDecoderFF>();
        const boost::intrusive_ptr<IStreamVideo> video =
            create(stream, tileDecoder, Quillo::Proc::EffectFactoryFF::Create());
        EXPECT_FALSE(tileDecoder);
        ASSERT_TRUE(video);
        const boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture = video->GetDataVideo();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->GetFrameInfo().width, fixture.width);
        EXPECT_EQ(picture->GetFrameInfo().height, fixture.height);
        const std::vector<unsigned char> planes = PackedPlanes(*picture);
        EXPECT_EQ(Tessellix::Test::Md5Hex(planes.data(), planes.size()), fixture.composedMd5);
        EXPECT_FALSE(video->GetDataVideo());
    }
    // The stream and the pictures (objects of the library's code) are gone before it is unloaded.

    // A stream without the grid keys is no grid.
    GridFixture plain = fixture;
    auto format = MakeFixtureFormat(plain);
    format->GetPropertiesRef() = Quillo::Core::Property();
    const auto plainStream =
        Quillo::Proc::StreamRawMemory::Create(Quillo::Proc::MEDIA_TYPE_VIDEO, format, {}, 0);
    EXPECT_FALSE(isGrid(plainStream));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoadedPluginOnFixture,
                         ::testing::ValuesIn(AvailableGridCases(std::vector<Source>{
                             {"grid_2x2", Framing::AnnexB},
                             {"photo", Framing::LengthPrefixed},
                             {"xiaomi", Framing::LengthPrefixed},
                             {"grid_960x640", Framing::AnnexB}})),
                         [](const ::testing::TestParamInfo<Source>& parameter) {
                             return std::string(parameter.param.name) +
                                    (parameter.param.framing == Framing::AnnexB ? "_AnnexB" : "_hvcC");
                         });

}  // namespace
