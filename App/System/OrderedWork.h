// Runs the pieces of a job on several threads and hands their results on in order: each piece (a
// strip of an output's rows converted and coded, a band of a picture converted for the scaler) is
// produced by whichever worker is free, and the calling thread takes them one after the other as
// they become ready. At most a window of pieces waits beyond the one being taken, so memory stays
// bounded by the window, not by the job.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "App/System/Resources.h"
#include "App/System/WorkerThreads.h"

namespace Tessellix::System {

// `produce(index)` runs on the workers (and the calling thread when `threads` is 1, or no worker
// could start), `consume(index, result)` on the calling thread, in index order; `threads` 0: the CPUs
// this process may use. Each worker produces at most `windowPerWorker` pieces ahead. The first
// exception (by index) of either is passed on once every worker has stopped; no piece is consumed
// after a failed one.
template <typename Result>
void RunInOrder(std::size_t count, unsigned threads, const std::function<Result(std::size_t)>& produce,
                const std::function<void(std::size_t, Result&)>& consume, std::size_t windowPerWorker = 2);

namespace Detail {

template <typename Result>
struct Slot {
    std::optional<Result> value;
    std::exception_ptr failure;
};

}  // namespace Detail

template <typename Result>
void RunInOrder(std::size_t count, unsigned threads, const std::function<Result(std::size_t)>& produce,
                const std::function<void(std::size_t, Result&)>& consume, std::size_t windowPerWorker) {
    if (threads == 0) {
        threads = System::AvailableCpus();
    }
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (workers <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            Result result = produce(index);
            consume(index, result);
        }
        return;
    }
    const std::size_t window = std::max<std::size_t>(1, windowPerWorker) * workers;
    std::vector<Detail::Slot<Result>> slots(count);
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
            Detail::Slot<Result> result;
            try {
                result.value = produce(index);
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
            Result result = produce(index);
            consume(index, result);
        }
        return;
    }
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> guard(lock);
        while (written < count) {
            produced.wait(guard, [&] { return slots[written].value.has_value() || slots[written].failure; });
            Detail::Slot<Result> slot = std::move(slots[written]);
            if (slot.failure) {
                failure = slot.failure;
                break;
            }
            guard.unlock();
            try {
                consume(written, *slot.value);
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

}  // namespace Tessellix::System
