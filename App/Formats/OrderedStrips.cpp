#include "App/Formats/OrderedStrips.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "App/System/Resources.h"
#include "App/System/WorkerThreads.h"

namespace Tessellix::Formats {
namespace {

constexpr std::size_t kLeastStripInputBytes = 256u << 10;
constexpr std::size_t kMostStripInputBytes = 4u << 20;
// Strips a large picture is cut into: enough to keep a many-core machine busy.
constexpr uint64_t kStripsOfALargePicture = 32;

// Strips produced ahead of the one being written, per worker.
constexpr std::size_t kWindowPerWorker = 2;

struct Slot {
    std::optional<StripBytes> bytes;
    std::exception_ptr failure;
};

}  // namespace

void RunOrderedStrips(std::size_t count, unsigned threads,
                      const std::function<StripBytes(std::size_t)>& produce,
                      const std::function<void(std::size_t, StripBytes&)>& consume) {
    if (threads == 0) {
        threads = System::AvailableCpus();
    }
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (workers <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            StripBytes bytes = produce(index);
            consume(index, bytes);
        }
        return;
    }
    const std::size_t window = kWindowPerWorker * workers;
    std::vector<Slot> slots(count);
    std::mutex lock;
    std::condition_variable produced;  // a slot was filled: the writer may go on
    std::condition_variable consumed;  // the window moved: a worker may take the next strip
    std::size_t claimed = 0;
    std::size_t written = 0;
    bool stopping = false;

    const auto work = [&] {
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            consumed.wait(guard, [&] { return stopping || claimed >= count || claimed < written + window; });
            if (stopping || claimed >= count) {
                return;
            }
            const std::size_t index = claimed++;
            guard.unlock();
            Slot result;
            try {
                result.bytes = produce(index);
            } catch (...) {
                result.failure = std::current_exception();
            }
            guard.lock();
            slots[index] = std::move(result);
            if (index == written || slots[index].failure) {
                produced.notify_one();
            }
        }
    };
    System::WorkerThreads pool;
    for (unsigned i = 0; i < workers && pool.Start(work); ++i) {
    }
    if (pool.Count() == 0) {
        // No thread could start: this thread makes each strip before it writes it.
        for (std::size_t index = 0; index < count; ++index) {
            StripBytes bytes = produce(index);
            consume(index, bytes);
        }
        return;
    }
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> guard(lock);
        while (written < count) {
            produced.wait(guard, [&] { return slots[written].bytes.has_value() || slots[written].failure; });
            Slot slot = std::move(slots[written]);
            if (slot.failure) {
                failure = slot.failure;
                break;
            }
            guard.unlock();
            try {
                consume(written, *slot.bytes);
            } catch (...) {
                failure = std::current_exception();
            }
            guard.lock();
            if (failure) {
                break;
            }
            ++written;
            consumed.notify_all();
        }
        stopping = true;
    }
    consumed.notify_all();
    pool.Join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::size_t StripInputBytes(uint64_t pictureBytes) {
    return static_cast<std::size_t>(std::clamp<uint64_t>(pictureBytes / kStripsOfALargePicture,
                                                         kLeastStripInputBytes, kMostStripInputBytes));
}

}  // namespace Tessellix::Formats
