#include "App/System/Resources.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Tessellix::System {
namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
// cgroup v1 says "no limit" with the largest page-aligned 63-bit number; anything this large is none.
constexpr uint64_t kLimitlessAbove = 1ull << 62;
constexpr std::size_t kLimitedThreadStack = 2u << 20;

// A number read from the first word of a file of the cgroup or proc file system; nothing on
// "max", a missing file or anything that is not a plain decimal number.
bool ReadNumber(const std::string& path, uint64_t& value) {
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word.empty() || word.size() > 19 ||
        word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(word);
    return true;
}

// The value of `key` in a file of "key value" lines (memory.stat); 0 when absent.
uint64_t ReadKey(const std::string& path, const std::string& key) {
    std::ifstream file(path);
    std::string name;
    uint64_t value = 0;
    while (file >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return 0;
}

uint64_t MemInfoAvailable(const SystemFiles& files) {
    std::ifstream file(files.proc + "/meminfo");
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

// The path of this process's cgroup for `controller` ("memory" in v1), or of its v2 cgroup when
// `controller` is empty: from lines "ID:CONTROLLERS:PATH" of /proc/self/cgroup.
std::optional<std::string> OwnCgroup(const SystemFiles& files, const std::string& controller) {
    std::ifstream file(files.proc + "/self/cgroup");
    for (std::string line; std::getline(file, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controller.empty()
                ? line.compare(0, first, "0") == 0 && controllers.empty()
                : ("," + controllers + ",").find("," + controller + ",") != std::string::npos) {
            return path;
        }
    }
    return std::nullopt;
}

// What the cgroups from `root` + `path` up to `root` leave, the least of them; files named by the
// cgroup version. A path that is not under `root` (another cgroup namespace) is read from `root`.
uint64_t CgroupLeft(const std::string& root, std::string path, const char* limitFile, const char* usageFile,
                    const char* inactiveKey) {
    uint64_t left = kNoLimit;
    for (;;) {
        const std::string folder = root + (path == "/" ? "" : path);
        uint64_t limit = 0;
        uint64_t used = 0;
        if (ReadNumber(folder + "/" + limitFile, limit) && limit < kLimitlessAbove &&
            ReadNumber(folder + "/" + usageFile, used)) {
            const uint64_t inactive = ReadKey(folder + "/memory.stat", inactiveKey);
            used = used > inactive ? used - inactive : 0;
            left = std::min(left, limit > used ? limit - used : 1);
        }
        if (path.empty() || path == "/") {
            return left;
        }
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

uint64_t CgroupMemoryLeft(const SystemFiles& files) {
    uint64_t left = kNoLimit;
    if (const std::optional<std::string> v2 = OwnCgroup(files, "")) {
        left = std::min(
            left, CgroupLeft(files.sys + "/fs/cgroup", *v2, "memory.max", "memory.current", "inactive_file"));
    }
    if (const std::optional<std::string> v1 = OwnCgroup(files, "memory")) {
        left = std::min(left, CgroupLeft(files.sys + "/fs/cgroup/memory", *v1, "memory.limit_in_bytes",
                                         "memory.usage_in_bytes", "total_inactive_file"));
    }
    return left;
}

// The soft RLIMIT_AS from "Max address space  SOFT  HARD  bytes" of /proc/self/limits.
uint64_t AddressSpaceLimit(const SystemFiles& files) {
    std::ifstream file(files.proc + "/self/limits");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("Max address space", 0) == 0) {
            std::istringstream words(line.substr(17));
            std::string soft;
            words >> soft;
            uint64_t value = 0;
            if (!soft.empty() && soft.find_first_not_of("0123456789") == std::string::npos &&
                soft.size() <= 19) {
                value = std::stoull(soft);
                return value;
            }
            return kNoLimit;
        }
    }
    return kNoLimit;
}

uint64_t AddressSpaceLeft(const SystemFiles& files) {
    const uint64_t limit = AddressSpaceLimit(files);
    if (limit == kNoLimit) {
        return kNoLimit;
    }
    std::ifstream file(files.proc + "/self/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            const uint64_t used = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
            return limit > used ? limit - used : 1;
        }
    }
    return limit;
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

uint64_t MemoryLimitLeft(const SystemFiles& files) {
    return std::min(CgroupMemoryLeft(files), AddressSpaceLeft(files));
}

uint64_t AvailableMemory(const SystemFiles& files) {
    const uint64_t available = MemInfoAvailable(files);
    const uint64_t left = MemoryLimitLeft(files);
    if (left == kNoLimit) {
        return available;
    }
    return available == 0 ? left : std::min(available, left);
}

void RequireAddressSpace(uint64_t bytes) {
    static const bool limited = [] {
        rlimit limit{};
        return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    }();
    if (!limited) {
        return;
    }
    const uint64_t left = AddressSpaceLeft(SystemFiles{});
    if (left < bytes) {
        throw std::runtime_error("out of memory: " + std::to_string(left >> 20) +
                                 " MiB of the address-space limit (RLIMIT_AS) left");
    }
}

void FitAllocatorToAddressSpace(const SystemFiles& files) {
    if (AddressSpaceLimit(files) == kNoLimit) {
        return;
    }
    mallopt(M_ARENA_MAX, 2);
    // A thread reserves RLIMIT_STACK (8 MiB) of address space for its stack; the decoders' threads
    // need a fraction of it, so under the limit they take 2 MiB and leave the rest to pictures.
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > kLimitedThreadStack) {
            pthread_attr_setstacksize(&attributes, kLimitedThreadStack);
            pthread_setattr_default_np(&attributes);
        }
        pthread_attr_destroy(&attributes);
    }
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
