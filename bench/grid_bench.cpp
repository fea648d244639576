// The whole grid chain (stream decoder, grid decoder, libavcodec tile decoder, host blender) on
// the xiaomi fixture, against decoding the same tiles with the bare tile decoder. The chain is
// to stay within 1.15 times the bare tile decoding.
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Effect.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"
#include "tests/Proc/Codecs/Tessellix/GridFixture.h"
#include "tests/Proc/Codecs/Tessellix/GridTestSupport.h"

namespace {

using namespace Tessellix::Test::Grid;

const GridFixture& Xiaomi() {
    static const GridFixture fixture =
        LoadGridFixture(TESSELLIX_TESTDATA_DIR "/grid", "xiaomi", Framing::LengthPrefixed);
    return fixture;
}

void BM_GridChain(benchmark::State& state) {
    const GridFixture& fixture = Xiaomi();
    const auto effects = Quillo::Proc::EffectFactoryFF::Create();
    for (auto _ : state) {
        std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo> tileDecoder =
            std::make_unique<Tessellix::App::HevcTileDecoderFF>();
        const auto video = Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper(
            MakeFixtureStream(fixture), tileDecoder, effects);
        const auto picture = video->GetDataVideo();
        if (!picture) {
            state.SkipWithError("the chain gave no picture");
            break;
        }
        benchmark::DoNotOptimize(picture->GetPlaneData(0));
    }
    state.SetItemsProcessed(state.iterations() * fixture.tiles);
}

void BM_BareTileDecoder(benchmark::State& state) {
    const GridFixture& fixture = Xiaomi();
    const std::vector<std::vector<unsigned char>> tiles = FixtureTilePackets(fixture);
    for (auto _ : state) {
        // The packets are made inside the loop, as the chain makes its tile packets.
        Tessellix::App::HevcTileDecoderFF decoder;
        if (!decoder.Open(MakeFixtureTileFormat(fixture))) {
            state.SkipWithError("the tile decoder does not open");
            break;
        }
        for (const std::vector<unsigned char>& tile : tiles) {
            const auto picture = decoder.DecodeInternal(MakePacket(tile));
            benchmark::DoNotOptimize(picture.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * fixture.tiles);
}

BENCHMARK(BM_GridChain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareTileDecoder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
