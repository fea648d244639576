#include "App/Encode/ParallelTileEncoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "App/System/Resources.h"
#include "App/System/WorkerThreads.h"

namespace Tessellix::Encode {
namespace {

std::runtime_error DifferentRecords(Codec codec) {
    return std::runtime_error(codec == Codec::Av1
                                  ? "libaom encoder: the tile encoders gave different sequence headers"
                                  : "libx265 encoder: the tile encoders gave different parameter sets");
}

}  // namespace

EncodedTiles EncodeTilesInParallel(const Image::YuvView& picture, TileEncoderSettings settings,
                                   uint32_t columns, uint32_t rows, unsigned workers,
                                   std::unique_ptr<TileEncoder> opened) {
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    const unsigned cpus = std::max(1u, System::AvailableCpus());
    workers = std::max(1u, std::min<unsigned>(workers == 0 ? cpus : workers, static_cast<unsigned>(count)));
    // A lone encoder keeps the tile encoder's own choice (x265: a thread per CPU of the machine, or
    // per row of its one picture where there are fewer rows; libaom: one per CPU this process may
    // use). x265 gives its workers the affinity of their
    // whole NUMA node, whatever this process's mask, so fewer threads would only leave CPUs idle
    // that they run on anyway.
    settings.threads = workers == 1 ? settings.threads : std::max(1u, cpus / workers);
    if (opened && !(opened->Settings() == settings)) {
        opened.reset();
    }
    std::atomic<bool> openedTaken{opened == nullptr};

    struct Share {
        std::vector<std::size_t> indices;
        std::vector<std::vector<uint8_t>> tiles;
        std::vector<uint8_t> record;
    };
    std::vector<Share> shares(workers);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::exception_ptr error;
    const auto work = [&](Share& share) {
        try {
            for (std::size_t index = next++; index < count && !failed; index = next++) {
                // An encoder per tile: x265's rate control carries what it learnt from one picture
                // over to the next, so a shared encoder would code a tile differently depending on
                // which tiles came before it; libaom's codes one still picture.
                std::unique_ptr<TileEncoder> encoder =
                    openedTaken.exchange(true) ? OpenTileEncoder(settings) : std::move(opened);
                encoder->Encode(picture, static_cast<uint32_t>(index % columns) * settings.tileWidth,
                                static_cast<uint32_t>(index / columns) * settings.tileHeight);
                std::vector<uint8_t> tile = std::move(encoder->Finish().at(0));
                if (share.record.empty()) {
                    share.record = encoder->ConfigurationRecord();
                } else if (share.record != encoder->ConfigurationRecord()) {
                    throw DifferentRecords(settings.codec);
                }
                share.indices.push_back(index);
                share.tiles.push_back(std::move(tile));
            }
        } catch (...) {
            failed = true;
            const std::lock_guard<std::mutex> lock(errorLock);
            if (!error) {
                error = std::current_exception();
            }
        }
    };
    {
        // Tiles are taken one by one, so fewer threads (when the system lets fewer start) code them all.
        System::WorkerThreads threads;
        for (unsigned worker = 1; worker < workers && threads.Start([&, worker] { work(shares[worker]); });
             ++worker) {
        }
        work(shares[0]);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    EncodedTiles result;
    // The record of any worker that coded a tile: the calling thread's may have coded none, when
    // the others took every tile before it began.
    for (const Share& share : shares) {
        if (!share.indices.empty()) {
            result.record = share.record;
            break;
        }
    }
    result.tiles.resize(count);
    for (Share& share : shares) {
        if (!share.indices.empty() && share.record != result.record) {
            throw DifferentRecords(settings.codec);
        }
        for (std::size_t i = 0; i < share.indices.size(); ++i) {
            result.tiles[share.indices[i]] = std::move(share.tiles[i]);
        }
    }
    return result;
}

}  // namespace Tessellix::Encode
