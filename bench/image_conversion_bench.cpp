// Picture-side costs of decoding to PNG/JPEG: YUV 4:2:0 to RGB, the display transforms and the
// PNG writer, on a 24-megapixel picture (6000x4000) so that per-pixel costs show; 200-megapixel
// pictures scale linearly. Counters give megapixels per second.
#include <unistd.h>

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "App/Encode/RgbToYuv.h"
#include "App/Formats/PngWriter.h"
#include "App/Pixels/Transforms.h"
#include "App/Pixels/YuvToRgb.h"

namespace {

using namespace Tessellix;

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

// The static is filled on the first call and shared read-only by the benchmarks after that, so
// they all measure the same pixels.
const Image::YuvImage& Picture() {
    static const Image::YuvImage picture = [] {
        Image::YuvImage yuv = Image::YuvImage::Allocate(Image::YuvLayout{}, kWidth, kHeight);
        for (int plane = 0; plane < 3; ++plane) {
            for (std::size_t i = 0; i < yuv.planes[plane].size(); ++i) {
                // The i * 7 term alone would repeat every 256 samples; the shifted term moves the
                // pattern on by 3 every 4096. In plane 1, sample 0 is 50, while sample 4096 is
                // 28672 + 3 + 50 = 28725, which the mask cuts to 53.
                yuv.planes[plane][i] = static_cast<uint8_t>((i * 7 + (i >> 12) * 3 + plane * 50) & 0xff);
            }
        }
        return yuv;
    }();
    return picture;
}

void SetPixelRate(benchmark::State& state) {
    // The library multiplies this per-iteration value by the iteration count and divides by the
    // elapsed time: 24 megapixels over 10 iterations in 2 seconds reads as 120.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_YuvToRgb(benchmark::State& state) {
    Pixels::YuvToRgbConversion conversion;
    conversion.upsampling =
        state.range(0) == 0 ? Pixels::ChromaUpsampling::Nearest : Pixels::ChromaUpsampling::Bilinear;
    conversion.threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pixels::ConvertToRgb(Picture().View(), conversion));
    }
    SetPixelRate(state);
}
// Four runs, one for each pairing of filter and thread argument. Wall time is used because the
// main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_YuvToRgb)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"bilinear", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Rotate90(benchmark::State& state) {
    Pixels::YuvToRgbConversion conversion;
    // Converted before the loop, so only the rotation is timed.
    const Image::RgbImage rgb = Pixels::ConvertToRgb(Picture().View(), conversion);
    Image::DisplayTransform rotation;
    rotation.kind = Image::DisplayTransform::Turn;
    rotation.rotation = 90;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Pixels::ApplyTransform(rgb, rotation, static_cast<unsigned>(state.range(0))));
    }
    SetPixelRate(state);
}
BENCHMARK(BM_Rotate90)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgbToYuv420(benchmark::State& state) {
    const Image::RgbImage rgb = Pixels::ConvertToRgb(Picture().View(), Pixels::YuvToRgbConversion{});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Encode::RgbToYuv420(rgb));
    }
    SetPixelRate(state);
}
BENCHMARK(BM_RgbToYuv420)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePng(benchmark::State& state) {
    const Image::RgbImage rgb = Pixels::ConvertToRgb(Picture().View(), Pixels::YuvToRgbConversion{});
    // The process id keeps benchmark processes running at the same time from writing to the same
    // file, which is removed after the loop.
    const std::string path = "/tmp/tessellix-bench-" + std::to_string(::getpid()) + ".png";
    Formats::PngOptions options;
    options.compressionLevel = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Formats::WritePngFile(rgb, path, options);
    }
    ::unlink(path.c_str());
    SetPixelRate(state);
}
// The argument is the compression level. Iterations(1) fixes the loop at a single pass, so each
// level's rate comes from one write.
BENCHMARK(BM_WritePng)
    ->Arg(1)
    ->Arg(2)
    ->Arg(6)
    ->ArgName("level")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
