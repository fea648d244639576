// Packet framing conversion of a 1 MiB packet, beside a plain memcpy of the same packet.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/FFmpegOwners.h"
#include "Host/Format.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace {

using Quillo::Proc::IDataPacket;
using PacketPtr = boost::intrusive_ptr<IDataPacket>;

constexpr std::size_t kPacketSize = 1u << 20;
// Counts the 4-byte prefix too, and divides kPacketSize evenly, so MakePayload stops at exactly 1
// MiB; another size could overshoot it.
constexpr std::size_t kUnitSize = 64u << 10;

// An hvcC record with a VPS, an SPS and a PPS (ISO/IEC 14496-15 clause 8.3.3).
std::vector<unsigned char> MakeRecord() {
    // The fixed part of the record is 23 bytes; with three arrays of 5 + 24 bytes the whole comes
    // to 110.
    std::vector<unsigned char> record(23, 0);
    record[0] = 1;
    // The low two bits hold the length size minus one, here 3, which matches the 4-byte prefixes
    // of MakePayload and the 4 given to the converters.
    record[21] = 0xFF;
    record[22] = 3;
    for (unsigned char type : {32, 33, 34}) {
        // An array header: the unit type, a 16-bit count of 1 and a 16-bit length of 24, which
        // must equal the header byte and 23 filler bytes added next.
        record.insert(record.end(), {type, 0, 1, 0, 24});
        // In an HEVC unit header the type sits above the lowest bit of the first byte, so 32
        // becomes 0x40.
        record.push_back(static_cast<unsigned char>(type << 1));
        record.insert(record.end(), 23, 0x5A);
    }
    return record;
}

// 16 units of 64 KiB behind 4-byte prefixes (or start codes); the payload bytes have their top bit
// set, so no start code can appear inside.
std::vector<unsigned char> MakePayload(bool annexB) {
    std::vector<unsigned char> payload;
    const std::size_t unitSize = kUnitSize - 4;
    while (payload.size() < kPacketSize) {
        if (annexB) {
            payload.insert(payload.end(), {0, 0, 0, 1});
        } else {
            // Big-endian length of the unit without its prefix: 65532 is written as 00 00 FF FC.
            payload.insert(payload.end(),
                           {0, static_cast<unsigned char>(unitSize >> 16),
                            static_cast<unsigned char>(unitSize >> 8), static_cast<unsigned char>(unitSize)});
        }
        for (std::size_t i = 0; i < unitSize; ++i) {
            // The low seven bits vary with i while the top bit stays set, so bytes 0 and 1 are
            // 0x80 and 0xA5.
            payload.push_back(static_cast<unsigned char>(0x80 | (i * 37)));
        }
    }
    return payload;
}

PacketPtr MakePacket(const std::vector<unsigned char>& payload, bool key) {
    AVPacket* packet = Quillo::CreatePacket(payload.size());
    std::memcpy(packet->data, payload.data(), payload.size());
    // The key mark lives only in the packet flags; the payload bytes are the same for key and
    // other packets.
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0, 40000);
}

void BM_Mp4toAnnexBKeyFrame(benchmark::State& state) {
    const auto payload = MakePayload(false);
    const PacketPtr packet = MakePacket(payload, true);
    const auto record = MakeRecord();
    const auto extradata = Quillo::BlobFF::Create(record.data(), record.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quillo::Proc::CodecParsers::Mp4toAnnexB(
            packet, 4, extradata, Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC));
    }
    // Counts input bytes only, so parameter sets added to the output do not raise the rate and it
    // compares directly with the memcpy figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_Mp4toAnnexBInPlace(benchmark::State& state) {
    const auto payload = MakePayload(false);
    const PacketPtr packet = MakePacket(payload, false);
    // Fetched once for all iterations, which holds only as long as the conversion keeps working in
    // this same buffer.
    unsigned char* bytes = packet->GetBlob()->GetWritableBytes();
    for (auto _ : state) {
        Quillo::Proc::CodecParsers::Mp4toAnnexBInPlace(packet, 4);
        state.PauseTiming();
        // Puts the length prefixes back, outside the timed part. Without this the next iteration
        // would read the start code 00 00 00 01 as a unit length of 1.
        std::memcpy(bytes, payload.data(), payload.size());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_AnnexBtoMp4(benchmark::State& state) {
    const auto payload = MakePayload(true);
    const PacketPtr packet = MakePacket(payload, true);
    for (auto _ : state) {
        // The same packet goes in each time, so the figure relies on the conversion leaving its
        // input as it was.
        benchmark::DoNotOptimize(Quillo::Proc::CodecParsers::AnnexBtoMp4(packet, 4));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

// The limit: a copy of the packet's bytes into a freshly allocated packet.
void BM_MemcpyPacket(benchmark::State& state) {
    const auto payload = MakePayload(false);
    for (auto _ : state) {
        // Owned inside the loop, so allocating and releasing the packet are timed along with the
        // copy.
        const Quillo::AVPacketPtr copy(Quillo::CreatePacket(payload.size()));
        std::memcpy(copy->data, payload.data(), payload.size());
        benchmark::DoNotOptimize(copy->data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

BENCHMARK(BM_Mp4toAnnexBKeyFrame);
BENCHMARK(BM_Mp4toAnnexBInPlace);
BENCHMARK(BM_AnnexBtoMp4);
BENCHMARK(BM_MemcpyPacket);

}  // namespace
