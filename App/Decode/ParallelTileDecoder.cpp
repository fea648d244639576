#include "App/Decode/ParallelTileDecoder.h"

#include <cstring>
#include <utility>

#include "App/Decode/TilePackets.h"
#include "App/System/WorkerThreads.h"
#include "Host/Blob.h"

namespace Tessellix::Decode {
namespace {

using Quillo::Proc::IDataPacket;
using Quillo::Proc::IDataVideo;

// Tiles decoded ahead of the one being composed, per worker: enough to keep every worker busy,
// few enough that waiting pictures cost little memory.
constexpr std::size_t kWindowPerWorker = 4;

}  // namespace

ParallelTileDecoder::ParallelTileDecoder(boost::intrusive_ptr<const IDataPacket> packet,
                                         std::size_t lengthSize, unsigned threads)
    : m_packet(std::move(packet)), m_threadCount(threads) {
    // The tiles point into m_packet's bytes, and the slots are never resized after this, so
    // workers may index both.
    m_tiles = SplitGridPacket(*m_packet, lengthSize);
    m_slots.resize(m_tiles.size());
}

// Workers use the lock, the tiles and the slots, so they have to be joined before those members
// are destroyed.
ParallelTileDecoder::~ParallelTileDecoder() {
    Stop();
}

void ParallelTileDecoder::Stop() {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_windowMoved.notify_all();
    for (std::thread& worker : m_workers) {
        worker.join();
    }
    m_workers.clear();
}

bool ParallelTileDecoder::Open(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format) {
    if (!m_direct.Open(format)) {
        return false;
    }
    // Each worker opens its own decoder, so that the openings run side by side too.
    m_liveWorkers = m_threadCount;
    for (unsigned i = 0; i < m_threadCount; ++i) {
        std::thread worker;
        if (!System::TryStartThread(worker, [this, format] { Work(format); })) {
            // The workers that did start decode ahead; with none, every tile is decoded on the spot.
            const std::lock_guard<std::mutex> lock(m_lock);
            m_liveWorkers -= m_threadCount - i;
            m_tileReady.notify_all();
            break;
        }
        m_workers.push_back(std::move(worker));
    }
    return true;
}

void ParallelTileDecoder::Work(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format) {
    TileDecoder::HevcTileDecoderFF decoder;
    bool opened = false;
    // An exception that left the thread's function would end the program, so a throw counts as a
    // decoder that did not open.
    try {
        opened = decoder.Open(format);
    } catch (...) {
    }
    std::unique_lock<std::mutex> lock(m_lock);
    if (!opened) {
        // The format opened the direct decoder; should a worker still fail, the tiles it would
        // have decoded are decoded on the spot once no worker is left.
        --m_liveWorkers;
        m_tileReady.notify_all();
        return;
    }
    // With 4 threads the window is 16: while m_consumed is 0, tiles 0 to 15 can be claimed, and
    // tile 16 waits until the first is handed out.
    const std::size_t window = kWindowPerWorker * m_threadCount;
    while (true) {
        m_windowMoved.wait(lock, [&] {
            return m_stopping || m_claimed >= m_tiles.size() || m_claimed < m_consumed + window;
        });
        if (m_stopping || m_claimed >= m_tiles.size()) {
            return;
        }
        const std::size_t index = m_claimed++;
        lock.unlock();
        Slot result;
        try {
            result.picture = DecodeTile(decoder, MakeTilePacket(m_tiles[index]));
        } catch (...) {
            result.failure = std::current_exception();
        }
        result.ready = true;
        lock.lock();
        m_slots[index] = std::move(result);
        // A tile finished ahead of its turn needs no signal, because DecodeInternal tests ready
        // under the lock before it sleeps.
        if (index == m_consumed) {
            m_tileReady.notify_one();
        }
    }
}

bool ParallelTileDecoder::IsNextExpected(const IDataPacket& packet) const {
    if (m_consumed >= m_tiles.size()) {
        return false;
    }
    const boost::intrusive_ptr<Quillo::IBlob> payload = packet.GetBlob();
    const TileUnits& expected = m_tiles[m_consumed];
    // Equal sizes keep the comparison below inside the payload: units of 40 and 60 bytes need
    // exactly 100, and are compared at offsets 0 and 40.
    if (!payload || payload->GetSize() != TileBytes(expected)) {
        return false;
    }
    const uint8_t* bytes = payload->GetBytes();
    for (const auto& unit : expected) {
        if (std::memcmp(bytes, unit.first, unit.second) != 0) {
            return false;
        }
        bytes += unit.second;
    }
    return true;
}

boost::intrusive_ptr<IDataVideo> ParallelTileDecoder::DecodeInternal(
    const boost::intrusive_ptr<const IDataPacket>& packet) {
    if (!packet) {
        // Looked-ahead tiles come out with their own packet; only the direct decoder may hold one.
        return m_lastWasDirect ? m_direct.DecodeInternal(nullptr) : nullptr;
    }
    // A mismatch leaves m_consumed where it is, so a later packet can still match the same tile.
    m_lastWasDirect = !IsNextExpected(*packet);
    if (m_lastWasDirect) {
        return m_direct.DecodeInternal(packet);
    }
    Slot slot;
    bool decodeHere = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_tileReady.wait(lock, [&] {
            return m_slots[m_consumed].ready || (m_liveWorkers == 0 && m_claimed <= m_consumed);
        });
        decodeHere = !m_slots[m_consumed].ready;
        if (decodeHere) {
            // No worker is left to take this tile; claiming it here keeps m_claimed from falling
            // behind m_consumed.
            m_claimed = m_consumed + 1;
        } else {
            slot = std::move(m_slots[m_consumed]);
        }
        ++m_consumed;
    }
    m_windowMoved.notify_one();
    if (decodeHere) {
        return DecodeTile(m_direct, packet);
    }
    if (slot.failure) {
        std::rethrow_exception(slot.failure);
    }
    boost::intrusive_ptr<IDataVideo> picture = slot.picture;
    if (picture) {
        // The worker's packet was built from the tile's bytes alone, so the times come from the
        // caller's packet.
        picture->SetTime(packet->GetTime());
        picture->SetDuration(packet->GetDuration());
    }
    return picture;
}

void ParallelTileDecoder::FillOutputFormat(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) {
    m_direct.FillOutputFormat(format);
}

void ParallelTileDecoder::Reset() {
    m_direct.Reset();
}

std::string ParallelTileDecoder::GetName() {
    return "ParallelTileDecoder(" + m_direct.GetName() + ")";
}

boost::rational<int64_t> ParallelTileDecoder::GetFrameRate() {
    return m_direct.GetFrameRate();
}

}  // namespace Tessellix::Decode
