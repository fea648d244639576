// Packets per second of presentation-time restoration from picture order counts: slice headers
// read, picture order counts worked out and the output order found, on long streams (at least
// 10,000 packets) made by repeating this project's own reordered test streams, GOP after GOP.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/Nal/NalInput.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264PTSRestorer.h"
#include "Proc/CodecParsers/POCTimeline.h"
#include "Proc/CodecParsers/PictureOrder.h"

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using Tessellix::Nal::NalStream;

constexpr std::size_t kMinimumPackets = 10000;

// The stream's packets repeated until there are at least kMinimumPackets; each repetition starts
// on the stream's IDR picture, so the result is a valid stream of many coded video sequences.
NalStream LongStream(const std::string& name) {
    NalStream stream =
        Tessellix::Nal::ReadNalStream(std::string(TESSELLIX_SOURCE_DIR) + "/tests/App/Nal/streams/" + name);
    const auto once = stream.packets;
    while (stream.packets.size() < kMinimumPackets) {
        stream.packets.insert(stream.packets.end(), once.begin(), once.end());
    }
    return stream;
}

void RestoreFromPictureOrderCounts(benchmark::State& state, const std::string& name) {
    const NalStream stream = LongStream(name);
    const bool haveExtradata = stream.extradata && stream.extradata->GetSize() > 0;
    std::size_t packets = 0;
    for (auto _ : state) {
        const auto reader = CP::CreatePictureOrderReader(
            stream.codec == Tessellix::Nal::NalCodec::H264 ? CP::PictureOrderCodec::H264
                                                           : CP::PictureOrderCodec::HEVC,
            haveExtradata ? stream.extradata->GetBytes() : nullptr,
            haveExtradata ? stream.extradata->GetSize() : 0, stream.lengthSize);
        CP::POCTimeline timeline(2, 512, 1, INT64_MIN);
        int64_t dts = 0;
        for (const auto& packet : stream.packets) {
            const auto payload = CP::GetPacketPayload(*packet);
            timeline.Add(reader->ReadPacket(payload.first, payload.second), dts);
            dts += 512;
            benchmark::DoNotOptimize(timeline.TakeReady());
        }
        timeline.Finish();
        benchmark::DoNotOptimize(timeline.TakeReady());
        packets += stream.packets.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    state.counters["packets"] = static_cast<double>(stream.packets.size());
}

// The slice-type restorer on the same H.264 stream, for scale.
void RestoreFromSliceTypes(benchmark::State& state, const std::string& name) {
    const NalStream stream = LongStream(name);
    std::size_t packets = 0;
    for (auto _ : state) {
        CP::H264PTSRestorer restorer(stream.IsLengthPrefixed(), stream.lengthSize);
        for (const auto& packet : stream.packets) {
            restorer.AddPacket(packet);
            while (restorer.GetPacket().packet) {
            }
        }
        restorer.AddPacket(nullptr);
        while (restorer.GetPacket().packet) {
        }
        packets += stream.packets.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(packets));
}

BENCHMARK_CAPTURE(RestoreFromPictureOrderCounts, h264_pyramid, std::string("h264_pyramid.mp4"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RestoreFromPictureOrderCounts, h264_pyramid_annexb, std::string("h264_pyramid.h264"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RestoreFromPictureOrderCounts, hevc_opengop, std::string("hevc_opengop.mp4"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RestoreFromSliceTypes, h264_pyramid, std::string("h264_pyramid.mp4"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
