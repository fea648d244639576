// Splitting speed on 64 MiB of realistic NAL units (20 bytes to 200 KiB, random emulation-prevented
// payload), beside a plain memchr scan of the same Annex B buffer for the byte 01 as the limit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace {

using Quillo::Proc::CodecParsers::NaluList;

constexpr std::size_t kBufferSize = 64u << 20;
constexpr double kMinUnitSize = 20;
constexpr double kMaxUnitSize = 200 << 10;

// One unit: a slice header byte pair, random bytes with emulation prevention (ITU-T H.265 clause
// 7.4.2) so that no start code appears inside, and a final rbsp_stop_one_bit byte.
std::vector<unsigned char> RandomUnit(std::mt19937& random, std::size_t size) {
    std::vector<unsigned char> unit = {0x02, 0x01};
    std::uniform_int_distribution<int> byte(0, 255);
    int zeros = 0;
    while (unit.size() + 1 < size) {
        const auto value = static_cast<unsigned char>(byte(random));
        if (zeros == 2 && value <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(value);
        zeros = value == 0 ? zeros + 1 : 0;
    }
    unit.push_back(0x80);
    return unit;
}

struct Streams {
    std::vector<unsigned char> annexB;
    std::vector<unsigned char> lengthPrefixed;
    std::size_t unitCount = 0;
};

const Streams& GetStreams() {
    static const Streams streams = [] {
        Streams made;
        std::mt19937 random(20240601);
        // Sizes spread evenly on a log scale, as slices of very different pictures are.
        std::uniform_real_distribution<double> logSize(std::log(kMinUnitSize), std::log(kMaxUnitSize));
        while (made.annexB.size() < kBufferSize) {
            const auto unit = RandomUnit(random, static_cast<std::size_t>(std::exp(logSize(random))));
            made.annexB.insert(made.annexB.end(), {0, 0, 0, 1});
            made.annexB.insert(made.annexB.end(), unit.begin(), unit.end());
            const auto size = static_cast<uint32_t>(unit.size());
            made.lengthPrefixed.insert(
                made.lengthPrefixed.end(),
                {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                 static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)});
            made.lengthPrefixed.insert(made.lengthPrefixed.end(), unit.begin(), unit.end());
            ++made.unitCount;
        }
        return made;
    }();
    return streams;
}

void BM_FindAnnexBNalus(benchmark::State& state) {
    const Streams& streams = GetStreams();
    NaluList nalus;
    nalus.reserve(streams.unitCount);
    for (auto _ : state) {
        nalus.clear();
        Quillo::Proc::CodecParsers::FindAnnexBNalus(streams.annexB.data(), streams.annexB.size(), nalus);
        benchmark::DoNotOptimize(nalus.data());
    }
    if (nalus.size() != streams.unitCount) {
        state.SkipWithError("wrong unit count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * streams.annexB.size()));
    state.counters["units"] = static_cast<double>(streams.unitCount);
}

void BM_FindMP4Nalus(benchmark::State& state) {
    const Streams& streams = GetStreams();
    NaluList nalus;
    nalus.reserve(streams.unitCount);
    for (auto _ : state) {
        nalus.clear();
        Quillo::Proc::CodecParsers::FindMP4Nalus<const unsigned char>(
            streams.lengthPrefixed.data(), streams.lengthPrefixed.size(), nalus, 4);
        benchmark::DoNotOptimize(nalus.data());
    }
    if (nalus.size() != streams.unitCount) {
        state.SkipWithError("wrong unit count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * streams.lengthPrefixed.size()));
}

// The limit: every 01 byte of the Annex B buffer found with memchr, nothing else done.
void BM_MemchrScanForOne(benchmark::State& state) {
    const Streams& streams = GetStreams();
    for (auto _ : state) {
        std::size_t hits = 0;
        const unsigned char* position = streams.annexB.data();
        const unsigned char* end = position + streams.annexB.size();
        while (const void* hit = std::memchr(position, 0x01, static_cast<std::size_t>(end - position))) {
            ++hits;
            position = static_cast<const unsigned char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * streams.annexB.size()));
}

BENCHMARK(BM_FindAnnexBNalus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMP4Nalus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrScanForOne)->Unit(benchmark::kMillisecond);

}  // namespace
