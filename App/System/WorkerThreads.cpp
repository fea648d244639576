#include "App/System/WorkerThreads.h"

#include <new>
#include <utility>

namespace Tessellix::System {

bool TryStartThread(std::thread& thread, std::function<void()> work) {
    try {
        thread = std::thread(std::move(work));
        return true;
    } catch (const std::system_error&) {
        // EAGAIN: no thread (RLIMIT_NPROC, pids.max) or no memory for its stack.
    } catch (const std::bad_alloc&) {
        // The thread's own state could not be allocated.
    }
    return false;
}

bool WorkerThreads::Start(std::function<void()> work) {
    try {
        m_threads.reserve(m_threads.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::thread thread;
    if (!TryStartThread(thread, std::move(work))) {
        return false;
    }
    m_threads.push_back(std::move(thread));
    return true;
}

void WorkerThreads::Join() {
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
}

}  // namespace Tessellix::System
