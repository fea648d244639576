#include "App/System/CrashReport.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace Tessellix::System {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A signal handler may only read memory that never moves: the names are copied into fixed slots
// (cut to their size), and a slot's state says whether its name is complete. A slot knows its
// thread by the kernel's thread id and its nesting by the order it was taken in, since a handler
// must not touch thread-local storage (a library's is allocated on first use, by malloc).
enum SlotState : int { kFree = 0, kClaimed = 1, kInUse = 2 };
struct Slot {
    std::atomic<int> state;
    long thread;
    std::uint64_t order;
    char name[240];
};
static_assert(kFree == 0, "free slots are the zero of static storage");
// More than the files a batch works on at once, with the names nested within them.
constexpr int kSlots = 128;
Slot g_slots[kSlots];
std::atomic<std::uint64_t> g_order{0};

long ThreadId() {
    return ::syscall(SYS_gettid);
}

void (*g_beforeDeath)() = nullptr;
std::atomic<bool> g_reported{false};

// The handler's own stack for the thread that installed it (a stack overflow has no stack left).
constexpr std::size_t kSignalStackSize = 64 * 1024;
alignas(16) char g_signalStack[kSignalStackSize];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* SignalDescription(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "segmentation fault";
        case SIGBUS:
            return "bus error";
        case SIGFPE:
            return "arithmetic fault";
        case SIGILL:
            return "illegal instruction";
        case SIGABRT:
            return "aborted";
        default:
            return "fatal signal";
    }
}

// Writes through write(2) alone: stdio's locks may be held by the thread that crashed.
class SignalSafeLine {
public:
    void Add(const char* text) { Add(text, std::strlen(text)); }
    void Add(const char* text, std::size_t size) {
        const std::size_t room = sizeof(m_text) - m_size;
        const std::size_t taken = size < room ? size : room;
        std::memcpy(m_text + m_size, text, taken);
        m_size += taken;
    }
    void AddNumber(unsigned value) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 12);
        while (count > 0) {
            Add(&digits[--count], 1);
        }
    }
    void Write() const {
        std::size_t written = 0;
        while (written < m_size) {
            const ssize_t result = ::write(STDERR_FILENO, m_text + written, m_size - written);
            if (result <= 0) {
                return;
            }
            written += static_cast<std::size_t>(result);
        }
    }

private:
    char m_text[1536];
    std::size_t m_size = 0;
};

// The names to tell: this thread's innermost, or every name in use (at most a few, then a count).
void AddNames(SignalSafeLine& line) {
    const long thread = ThreadId();
    const Slot* own = nullptr;
    for (const Slot& slot : g_slots) {
        if (slot.state.load() == kInUse && slot.thread == thread &&
            (own == nullptr || slot.order > own->order)) {
            own = &slot;
        }
    }
    if (own != nullptr) {
        line.Add(own->name);
        line.Add(": ");
        return;
    }
    constexpr unsigned kNamesTold = 4;
    unsigned told = 0;
    unsigned others = 0;
    for (const Slot& slot : g_slots) {
        if (slot.state.load() != kInUse) {
            continue;
        }
        if (told == kNamesTold) {
            ++others;
            continue;
        }
        line.Add(told == 0 ? "" : ", ");
        line.Add(slot.name);
        ++told;
    }
    if (others != 0) {
        line.Add(" and ");
        line.AddNumber(others);
        line.Add(others == 1 ? " other file" : " other files");
    }
    if (told != 0) {
        line.Add(": ");
    }
}

void OnFatalSignal(int signal, siginfo_t* /*info*/, void* /*context*/) {
    // One line, however many threads fault at once; the others die with the first.
    if (!g_reported.exchange(true)) {
        SignalSafeLine line;
        line.Add("tessellix: ");
        AddNames(line);
        line.Add("fatal: ");
        line.Add(SignalDescription(signal));
        line.Add(" (signal ");
        line.AddNumber(static_cast<unsigned>(signal));
        line.Add("); a fault in tessellix or a library it uses: please report it with the file\n");
        line.Write();
        if (g_beforeDeath != nullptr) {
            g_beforeDeath();
        }
    }
    // The handler was reset as it ran (SA_RESETHAND): the signal, pending until the handler returns,
    // ends the process as it would have without one, whether it came from a fault or from kill.
    ::raise(signal);
}

}  // namespace

bool CrashReportsAvailable() {
    return !kSanitized;
}

void ReportCrashes(void (*beforeDeath)()) {
    if (kSanitized) {
        return;
    }
    static std::once_flag installed;
    std::call_once(installed, [beforeDeath] {
        g_beforeDeath = beforeDeath;
        stack_t stack{};
        stack.ss_sp = g_signalStack;
        stack.ss_size = sizeof(g_signalStack);
        ::sigaltstack(&stack, nullptr);
        for (const int signal : kSignals) {
            struct sigaction action {};
            action.sa_sigaction = OnFatalSignal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

CrashContext::CrashContext(const std::string& name) : m_slot(-1) {
    for (int index = 0; index < kSlots; ++index) {
        Slot& slot = g_slots[index];
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kClaimed)) {
            slot.thread = ThreadId();
            slot.order = ++g_order;
            const std::size_t size = std::min(name.size(), sizeof(slot.name) - 1);
            std::memcpy(slot.name, name.data(), size);
            slot.name[size] = '\0';
            slot.state.store(kInUse);
            m_slot = index;
            return;
        }
    }
}

CrashContext::~CrashContext() {
    if (m_slot >= 0) {
        g_slots[m_slot].state.store(kFree);
    }
}

}  // namespace Tessellix::System
