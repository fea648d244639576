// Where the time of `tessellix decode` goes: the whole chain (tiles composed by their workers, as the
// tool does, and through the grid plug-in) beside the bare decoding of the same tiles with one
// libavcodec decoder, and the output writers.
#include <string>

#include <benchmark/benchmark.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifStream.h"
#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

std::string HeifPath(const char* name) {
    return std::string(TESSELLIX_TESTDATA_DIR) + "/heif/" + name;
}

// Pixels per second of the picture, so that files of different sizes compare side by side.
void CountPixels(benchmark::State& state, const Tessellix::Decode::DecodedImage& image) {
    const Quillo::FrameInfo& info = image.picture->GetFrameInfo();
    state.counters["pixels/s"] =
        benchmark::Counter(double(info.width) * info.height, benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): tile threads (0: every CPU); range(1): 1 through the grid plug-in, 0 composed by the workers.
void DecodeThroughGrid(benchmark::State& state, const char* file) {
    Tessellix::Decode::DecodeOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    options.throughGridPlugin = state.range(1) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tessellix::Decode::DecodeHeifFile(HeifPath(file), options).picture);
    }
    CountPixels(state, Tessellix::Decode::DecodeHeifFile(HeifPath(file), options));
}

// Every tile of the grid through one tile decoder, nothing composed.
void BareTileDecoding(benchmark::State& state, const char* file) {
    const Tessellix::Heif::HeifFile heif(HeifPath(file));
    const Tessellix::Heif::CodedImage image = Tessellix::Heif::DescribePrimaryImage(heif);
    const Tessellix::Heif::HeifImageInput input = Tessellix::Heif::ReadHeifImageInput(heif, image);
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> tileFormat = input.format->Clone();
    tileFormat->InitByPixelAspect(image.tileSize.width, image.tileSize.height, 1, 1);
    Tessellix::TileDecoder::HevcTileDecoderFF decoder;
    if (!decoder.Open(tileFormat)) {
        state.SkipWithError("tile decoder refuses the format");
        return;
    }
    namespace Parsers = Quillo::Proc::CodecParsers;
    const auto [bytes, size] = Parsers::BlobView(input.packet->GetBlob());
    const std::vector<Parsers::NaluList> tiles = Parsers::FramedPictures(bytes, size, input.lengthSize);
    for (auto _ : state) {
        for (const Parsers::NaluList& units : tiles) {
            AVPacket* packet = Quillo::CreatePacket(Parsers::NalusSize(units));
            Parsers::CopyNalus(units, packet->data);
            const auto tile =
                Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0, 0);
            auto picture = decoder.DecodeInternal(tile);
            benchmark::DoNotOptimize(picture ? picture : decoder.DecodeInternal(nullptr));
        }
    }
}

void WriteOutput(benchmark::State& state, Tessellix::Decode::OutputFormat format, const char* suffix) {
    const Tessellix::Decode::DecodedImage image = Tessellix::Decode::DecodeHeifFile(HeifPath("pug.heic"));
    const std::string path = "/tmp/tessellix_bench_output" + std::string(suffix);
    for (auto _ : state) {
        Tessellix::Decode::WriteDecodedImage(image, path, format, Tessellix::Decode::WriteOptions{});
    }
}

// The PNG path by kind of picture: 8-bit RGB, 10-bit (written as 16-bit RGB), and with an alpha
// channel (RGBA), the decode included, all at the same pixel counter.
void DecodeToPng(benchmark::State& state, const char* file) {
    const std::string path = "/tmp/tessellix_bench_" + std::string(file) + ".png";
    for (auto _ : state) {
        const Tessellix::Decode::DecodedImage image = Tessellix::Decode::DecodeHeifFile(HeifPath(file));
        Tessellix::Decode::WriteDecodedImage(image, path, Tessellix::Decode::OutputFormat::Png,
                                             Tessellix::Decode::WriteOptions{});
    }
    CountPixels(state, Tessellix::Decode::DecodeHeifFile(HeifPath(file)));
}

// What a batch's plan costs per input: the primary image described for its peak memory, from the
// file read whole (range 0) or from its boxes alone (range 1), as `decode --jobs` left to the tool does.
void DescribeForThePlan(benchmark::State& state, const char* file) {
    const std::string path = HeifPath(file);
    for (auto _ : state) {
        const Tessellix::Heif::HeifFile heif =
            state.range(0) == 0
                ? Tessellix::Heif::HeifFile(path)
                : Tessellix::Heif::HeifFile(Tessellix::Heif::ReadHeifHead(path, UINT64_MAX / 2), path);
        benchmark::DoNotOptimize(Tessellix::Heif::DescribePrimaryImage(heif).width);
    }
}

BENCHMARK_CAPTURE(DescribeForThePlan, pug, "pug.heic")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DescribeForThePlan, p200mp, "200MP.heic")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(DecodeThroughGrid, pug, "pug.heic")
    ->ArgNames({"threads", "plugin"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DecodeThroughGrid, sony_10bit_two_slices, "Sony.HIF")
    ->ArgNames({"threads", "plugin"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BareTileDecoding, pug, "pug.heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeToPng, rgb_8bit, "xiaomi.heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeToPng, rgb_10bit, "Sony.HIF")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeToPng, rgba_8bit_small, "with-alpha-512x512.heic")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WriteOutput, pug_y4m, Tessellix::Decode::OutputFormat::Y4m, ".y4m")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WriteOutput, pug_jpg, Tessellix::Decode::OutputFormat::Jpeg, ".jpg")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
