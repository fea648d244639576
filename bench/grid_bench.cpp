// The whole grid chain (stream decoder, grid decoder, libavcodec tile decoder, host blender) on
// the xiaomi fixture, against decoding the same tiles with the bare tile decoder. The chain is
// to stay within 1.15 times the bare tile decoding; the third benchmark shows what the chain adds
// besides decoding.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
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

// One composed picture of the fixture through the plug-in's stream; false (and the benchmark
// marked failed) when none comes out.
bool ComposeThroughTheChain(benchmark::State& state, const GridFixture& fixture,
                            std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo> tileDecoder,
                            const boost::intrusive_ptr<Quillo::Proc::IEffectFactory>& effects) {
    const auto video = Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper(
        MakeFixtureStream(fixture), tileDecoder, effects);
    const auto picture = video->GetDataVideo();
    if (!picture) {
        state.SkipWithError("the chain gave no picture");
        return false;
    }
    benchmark::DoNotOptimize(picture->GetPlaneData(0));
    return true;
}

void BM_GridChain(benchmark::State& state) {
    const GridFixture& fixture = Xiaomi();
    const auto effects = Quillo::Proc::EffectFactoryFF::Create();
    for (auto _ : state) {
        if (!ComposeThroughTheChain(state, fixture,
                                    std::make_unique<Tessellix::TileDecoder::HevcTileDecoderFF>(), effects)) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * fixture.tiles);
}

void BM_BareTileDecoder(benchmark::State& state) {
    const GridFixture& fixture = Xiaomi();
    const std::vector<std::vector<unsigned char>> tiles = FixtureTilePackets(fixture);
    for (auto _ : state) {
        // The packets are made inside the loop, as the chain makes its tile packets.
        Tessellix::TileDecoder::HevcTileDecoderFF decoder;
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

// Hands out the fixture's tiles, decoded beforehand, in grid order: what the chain costs besides
// the decoding itself (stream, tile packets, canvas and blending).
class PredecodedTiles final : public Quillo::Proc::Codec::DecoderInternalVideo {
public:
    explicit PredecodedTiles(const GridFixture& fixture) {
        Tessellix::TileDecoder::HevcTileDecoderFF decoder;
        if (decoder.Open(MakeFixtureTileFormat(fixture))) {
            m_format = MakeFixtureTileFormat(fixture);
            decoder.FillOutputFormat(m_format);
            for (const std::vector<unsigned char>& tile : FixtureTilePackets(fixture)) {
                m_tiles.push_back(decoder.DecodeInternal(MakePacket(tile)));
            }
        }
    }

    bool Open(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& /*format*/) override {
        return !m_tiles.empty();
    }
    void FillOutputFormat(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) override {
        format->SetPixelFormat(m_format->GetPixelFormat());
    }
    std::string GetName() override { return "PredecodedTiles"; }
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) override {
        if (!packet) {
            return nullptr;
        }
        return m_tiles[m_next++ % m_tiles.size()];
    }
    boost::rational<int64_t> GetFrameRate() override { return {0, 1}; }

private:
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> m_format;
    std::vector<boost::intrusive_ptr<Quillo::Proc::IDataVideo>> m_tiles;
    std::size_t m_next = 0;
};

void BM_GridChainWithoutDecoding(benchmark::State& state) {
    const GridFixture& fixture = Xiaomi();
    const auto effects = Quillo::Proc::EffectFactoryFF::Create();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo> tileDecoder =
            std::make_unique<PredecodedTiles>(fixture);
        state.ResumeTiming();
        if (!ComposeThroughTheChain(state, fixture, std::move(tileDecoder), effects)) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * fixture.tiles);
}

BENCHMARK(BM_GridChain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareTileDecoder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GridChainWithoutDecoding)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
