// A one-way signal between test threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tessellix::Test {

class Signal {
public:
    void Set() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    // Waits until the signal is set, at most ten seconds so that a broken test fails rather than
    // hangs; whether it was set.
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

}  // namespace Tessellix::Test
