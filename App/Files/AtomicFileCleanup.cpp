#include "App/Files/AtomicFileCleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace Tessellix::Files {
namespace {

// A signal handler may only read memory that never moves or goes away: the paths live in fixed
// slots, and a slot's state says whether its path is complete.
enum SlotState : int { kFree = 0, kClaimed = 1, kInUse = 2 };

// No initializer: the slots are zero (kFree) as static storage, so they take no start-up code and
// their 2 MB stay untouched until used, rather than every page written before main.
struct Slot {
    std::atomic<int> state;
    char path[PATH_MAX];
};
static_assert(kFree == 0, "free slots are the zero of static storage");

// More than the files a batch has open at once (one or two per picture decoded at a time).
constexpr int kSlots = 512;
Slot g_slots[kSlots];

// Creations under way, and whether a signal is ending the process.
std::atomic<int> g_creating{0};
std::atomic<bool> g_ending{false};

struct sigaction g_previousInt;
struct sigaction g_previousTerm;

void RemoveRegistered() {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kInUse) {
            ::unlink(slot.path);
        }
    }
}

void OnSignal(int signal) {
    g_ending.store(true);
    // Other threads go on while this one handles the signal; a file they are creating now is
    // registered by the time the count drops. The wait is bounded, as the creation under way may be
    // this thread's own.
    for (int waited = 0; waited < 200 && g_creating.load() != 0; ++waited) {
        const struct timespec millisecond = {0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    RemoveRegistered();
    const struct sigaction& previous = signal == SIGINT ? g_previousInt : g_previousTerm;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
        previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
    ::_exit(128 + signal);
}

void Install(int signal, struct sigaction& previous) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        previous.sa_handler = SIG_IGN;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Both signals wait while one is handled, so that the files are removed once.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(signal, &action, &previous);
}

}  // namespace

TemporaryCreation::TemporaryCreation() {
    g_creating.fetch_add(1);
    if (g_ending.load()) {
        g_creating.fetch_sub(1);
        throw std::runtime_error("the process is ending on a signal");
    }
}

TemporaryCreation::~TemporaryCreation() {
    g_creating.fetch_sub(1);
}

void RemoveTemporariesOnInterrupt() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        Install(SIGINT, g_previousInt);
        Install(SIGTERM, g_previousTerm);
    });
}

void RemoveTemporariesNow() {
    RemoveRegistered();
}

int RegisterTemporary(const std::string& path) {
    RemoveTemporariesOnInterrupt();
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int index = 0; index < kSlots; ++index) {
        int expected = kFree;
        if (g_slots[index].state.compare_exchange_strong(expected, kClaimed)) {
            std::memcpy(g_slots[index].path, path.c_str(), path.size() + 1);
            g_slots[index].state.store(kInUse);
            return index;
        }
    }
    return -1;
}

void ReleaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) {
        g_slots[slot].state.store(kFree);
    }
}

}  // namespace Tessellix::Files
