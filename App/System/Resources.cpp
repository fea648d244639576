#include "App/System/Resources.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace Tessellix::System {
namespace {

// A number read from the first line of a file of the cgroup or proc file system; nothing on
// "max", a missing file or anything that is not a plain decimal number.
bool ReadNumber(const char* path, uint64_t& value) {
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word.empty() || word.size() > 19 ||
        word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(word);
    return true;
}

uint64_t MemInfoAvailable() {
    std::ifstream file("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    while (file >> key >> kilobytes) {
        std::getline(file, unit);
        if (key == "MemAvailable:") {
            return kilobytes <= std::numeric_limits<uint64_t>::max() / 1024 ? kilobytes * 1024 : 0;
        }
    }
    return 0;
}

}  // namespace

unsigned AvailableCpus() {
    // The mask can be wider than cpu_set_t on machines with very many CPUs: grow until it fits.
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (1u << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) {
            return static_cast<unsigned>(std::max(1, count));
        }
        if (errno != EINVAL) {
            break;
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

uint64_t AvailableMemory() {
    uint64_t available = MemInfoAvailable();
    uint64_t limit = 0;
    uint64_t used = 0;
    if (ReadNumber("/sys/fs/cgroup/memory.max", limit) && ReadNumber("/sys/fs/cgroup/memory.current", used)) {
        const uint64_t left = limit > used ? limit - used : 1;
        available = available == 0 ? left : std::min(available, left);
    }
    return available;
}

unsigned PicturesThatFit(uint64_t available, uint64_t peakBytes) {
    if (available == 0 || peakBytes == 0) {
        return std::numeric_limits<uint32_t>::max();
    }
    const uint64_t usable = available - available / 4;
    const uint64_t count = usable / peakBytes;
    return static_cast<unsigned>(std::clamp<uint64_t>(count, 1, std::numeric_limits<uint32_t>::max()));
}

unsigned ThreadsPerPicture(unsigned cpus, unsigned jobs, std::size_t total, std::size_t started) {
    const std::size_t wave = std::max<std::size_t>(1, std::min<std::size_t>(jobs, total));
    // Giving the last pictures of a short last wave all that the finished ones leave (as the share
    // by pictures still to start did) left its first ones on one thread beside them, on CPUs shared
    // several times over: they ended last, well after an even share would have.
    const std::size_t last = total == 0 ? 1 : total - wave * ((total - 1) / wave);
    const std::size_t share = started + last >= total ? (cpus + last / 2) / last : cpus / wave;
    return static_cast<unsigned>(std::max<std::size_t>(1, share));
}

}  // namespace Tessellix::System
