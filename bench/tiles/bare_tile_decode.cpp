// The tile-decoding yardstick: decodes every tile of a HEIF grid image on N threads, each with a
// libavcodec HEVC decoder of its own, and does nothing else (no canvas, no output). With --annexb
// it instead writes the tiles as one Annex B stream, so that `ffmpeg -threads N -i tiles.hevc -f
// null -` can decode the same tiles with FFmpeg's own threading.
//
//   bare_tile_decode FILE.heic [THREADS]        prints the wall time of the decode
//   bare_tile_decode FILE.heic --annexb OUT.hevc
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "Host/FFmpegDecodeLoop.h"
#include "Host/FFmpegOwners.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Tiles {
    Bytes hvcC;
    std::vector<Bytes> coded;  // each a tile's length-prefixed NAL units
};

Tiles ReadTiles(const std::string& path) {
    const Tessellix::Heif::HeifFile file(path);
    const Tessellix::Heif::CodedImage image = Tessellix::Heif::DescribePrimaryImage(file);
    Tiles tiles{image.hvcC, {}};
    for (const Tessellix::Heif::ItemId id : image.tiles) {
        tiles.coded.push_back(file.ReadItemData(id));
    }
    return tiles;
}

void DecodeOnThreads(const Tiles& tiles, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        const Quillo::AVCodecContextPtr owned(avcodec_alloc_context3(codec));
        const Quillo::AVPacketPtr packet(av_packet_alloc());
        const Quillo::AVFramePtr frame(av_frame_alloc());
        if (!owned || !packet || !frame) {
            failed = true;
            return;
        }
        AVCodecContext* context = owned.get();
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(tiles.hvcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, tiles.hvcC.data(), tiles.hvcC.size());
        context->extradata_size = static_cast<int>(tiles.hvcC.size());
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) != 0) {
            failed = true;
        }
        for (std::size_t index = next++; !failed && index < tiles.coded.size(); index = next++) {
            const Bytes& coded = tiles.coded[index];
            av_new_packet(packet.get(), static_cast<int>(coded.size()));
            std::memcpy(packet->data, coded.data(), coded.size());
            if (avcodec_send_packet(context, packet.get()) != 0) {
                failed = true;
            }
            av_packet_unref(packet.get());
            // One picture per tile: drain it at once, as the real decoder does.
            Quillo::DrainPictures(*context, *frame, [](AVFrame&) {});
            avcodec_flush_buffers(context);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failed) {
        throw std::runtime_error("a tile did not decode");
    }
}

// Annex B: the parameter sets of hvcC, then every tile's units, each behind 00 00 00 01.
// The record's parameter sets, then every tile's units, each behind a four-byte start code.
void WriteAnnexB(const Tiles& tiles, const std::string& path) {
    namespace CP = Quillo::Proc::CodecParsers;
    const Bytes& record = tiles.hvcC;
    if (record.empty()) {
        throw std::runtime_error("the image has no hvcC property");
    }
    const std::size_t lengthSize = CP::GetHvccNALULengthSize(record.data(), record.size());
    if (lengthSize == 0) {
        throw std::runtime_error("the hvcC property is not a configuration record");
    }
    CP::NaluList units;
    CP::FindHvccHeaderNalus(record.data(), record.size(), units);
    for (const Bytes& coded : tiles.coded) {
        CP::FindMP4Nalus(coded.data(), coded.size(), units, lengthSize);
    }
    std::ofstream out(path, std::ios::binary);
    for (const auto& unit : units) {
        out.write(reinterpret_cast<const char*>(CP::LongStartCode.data()),
                  static_cast<std::streamsize>(CP::LongStartCode.size()));
        out.write(reinterpret_cast<const char*>(unit.first), static_cast<std::streamsize>(unit.second));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bare_tile_decode FILE.heic [THREADS | --annexb OUT.hevc]\n", stderr);
        return 2;
    }
    try {
        const Tiles tiles = ReadTiles(argv[1]);
        if (argc == 4 && std::strcmp(argv[2], "--annexb") == 0) {
            WriteAnnexB(tiles, argv[3]);
            return 0;
        }
        const unsigned threads = argc >= 3 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                           : std::max(1u, std::thread::hardware_concurrency());
        const auto start = std::chrono::steady_clock::now();
        DecodeOnThreads(tiles, std::max(1u, threads));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%zu tiles on %u threads: %.3f s\n", tiles.coded.size(), threads, took.count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bare_tile_decode: %s\n", error.what());
        return 1;
    }
}
