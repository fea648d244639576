#include "App/Tool/BatchRunner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace Tessellix::Tool {

std::size_t RunBatch(const std::vector<std::string>& inputs, unsigned jobs,
                     const std::function<void(const std::string&)>& work) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::size_t failed = 0;
    std::mutex reportLock;
    const auto worker = [&] {
        for (std::size_t index = next++; index < inputs.size(); index = next++) {
            std::string failure;
            try {
                work(inputs[index]);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            const std::lock_guard<std::mutex> lock(reportLock);
            ++done;
            if (terminal) {
                std::fputs("\r\033[K", stderr);
            }
            if (!failure.empty()) {
                ++failed;
                std::fprintf(stderr, "tessellix: %s\n", failure.c_str());
            }
            if (terminal) {
                std::fprintf(stderr, "[%zu/%zu] %zu failed", done, inputs.size(), failed);
                std::fflush(stderr);
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(inputs.size())));
    for (unsigned i = 1; i < count; ++i) {
        threads.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (terminal) {
        std::fputs("\n", stderr);
    }
    return failed;
}

}  // namespace Tessellix::Tool
