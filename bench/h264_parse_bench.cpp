// Costs of the H.264 toolkit on the video fixtures' packets, beside the cost of reading the file:
// slice info and SPS parsing per call, and the toolkit's share of `tessellix nal dump`.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/Nal/NalInput.h"
#include "App/Nal/NalUnits.h"
#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/H264ParameterSets.h"

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using Tessellix::Nal::NalStream;

const std::vector<std::string> kFixtures = {"h264_baseline.mp4", "h264_main_bframes.mp4",
                                            "h264_high_pyramid.mp4", "h264_main_bframes.h264"};

std::string FixturePath(const std::string& name) {
    return std::string(TESSELLIX_TESTDATA_DIR) + "/video/" + name;
}

void GetSliceInfoPerPacket(benchmark::State& state, const NalStream& stream) {
    std::size_t packets = 0;
    for (auto _ : state) {
        for (const auto& packet : stream.packets) {
            benchmark::DoNotOptimize(CP::GetSliceInfo(packet, stream.IsLengthPrefixed(), stream.lengthSize));
        }
        packets += stream.packets.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(packets));
}

void ParseH264SpsPerCall(benchmark::State& state, const NalStream& stream) {
    const auto parameterSets = Tessellix::Nal::GetAnnexBParameterSets(stream);
    CP::H264Sps sps;
    for (auto _ : state) {
        CP::ParseH264Sps(parameterSets->GetBytes(), parameterSets->GetSize(), sps);
        benchmark::DoNotOptimize(sps);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// What `nal dump` asks of libavformat: the whole file's packets.
void ReadWholeFile(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tessellix::Nal::ReadNalStream(path));
    }
}

// What `nal dump` asks of the toolkit for the whole file: units, their names, the slice info text.
void DumpToolkitWork(benchmark::State& state, const NalStream& stream) {
    for (auto _ : state) {
        for (const auto& packet : stream.packets) {
            for (const auto& unit : Tessellix::Nal::SplitPacket(stream, *packet)) {
                benchmark::DoNotOptimize(Tessellix::Nal::NalUnitTypeName(
                    stream.codec, Tessellix::Nal::NalUnitType(stream.codec, unit)));
            }
            benchmark::DoNotOptimize(CP::SliceInfoToString(
                CP::GetSliceInfo(packet, stream.IsLengthPrefixed(), stream.lengthSize)));
        }
    }
}

// The streams stay loaded for the whole run; the benchmarks refer to them.
std::vector<NalStream>& LoadedStreams() {
    static std::vector<NalStream> streams;
    return streams;
}

const bool kRegistered = [] {
    LoadedStreams().reserve(kFixtures.size());
    for (const std::string& name : kFixtures) {
        try {
            LoadedStreams().push_back(Tessellix::Nal::ReadNalStream(FixturePath(name)));
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "skipping %s: %s\n", name.c_str(), failure.what());
            continue;
        }
        const NalStream& stream = LoadedStreams().back();
        benchmark::RegisterBenchmark(("GetSliceInfo/" + name).c_str(), GetSliceInfoPerPacket, stream);
        benchmark::RegisterBenchmark(("ParseH264Sps/" + name).c_str(), ParseH264SpsPerCall, stream);
        benchmark::RegisterBenchmark(("DumpReadFile/" + name).c_str(), ReadWholeFile, FixturePath(name));
        benchmark::RegisterBenchmark(("DumpToolkit/" + name).c_str(), DumpToolkitWork, stream);
    }
    return true;
}();

}  // namespace
