// Threads started for one job, as many as the system lets start. A thread can fail to start: under
// a process limit (prlimit --nproc, a container's pids.max) or an address-space limit (each thread
// takes a stack, and the allocator an arena). A std::thread that throws as it starts leaves the
// ones started before it joinable, and their destruction ends the process ("terminate called
// without an active exception"). Here such a thread is left out: the job runs on the threads that
// did start, at worst on the calling thread alone, and every started thread is joined however the
// job ends.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace Tessellix::System {

// Starts `work` on `thread` (which must not be running); false, with `thread` untouched, when the
// system refuses a thread.
bool TryStartThread(std::thread& thread, std::function<void()> work);

class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads() { Join(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts `work` on a thread of its own; false when the system refuses one (the caller runs the
    // work on fewer threads, or itself).
    bool Start(std::function<void()> work);
    // Threads started and not yet joined.
    std::size_t Count() const { return m_threads.size(); }
    // Waits for every started thread.
    void Join();

private:
    std::vector<std::thread> m_threads;
};

// std::async(std::launch::async, f) when a thread can start, otherwise f deferred: run by the
// first get() or wait() on the calling thread.
template <typename Function>
std::future<std::invoke_result_t<std::decay_t<Function>>> AsyncOrDeferred(Function&& function) {
    try {
        return std::async(std::launch::async, function);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::forward<Function>(function));
    }
}

}  // namespace Tessellix::System
