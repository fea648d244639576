// Exception::GetCallStack: the calling thread's stack as text, one frame a line.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <cxxabi.h>

#include "Host/Exception.h"

// The build names libbacktrace's header by path (it lives in GCC's private folder, which clang does
// not search), so that every compiler takes the same process-wide state below. Without it the basic
// Boost.Stacktrace backend gives names only; its libbacktrace backend is never used, since it keeps
// a state per thread that is never freed.
#ifdef QUILLO_BACKTRACE_HEADER
#include QUILLO_BACKTRACE_HEADER
#define QUILLO_HAVE_LIBBACKTRACE 1
#else
#include <boost/stacktrace.hpp>
#endif

namespace Quillo {

namespace {

void AppendFrame(std::ostringstream& text, std::size_t index, const std::string& function, const char* file,
                 int line) {
    text << '#' << index << ' ' << function << " at " << (file != nullptr && *file != '\0' ? file : "??")
         << ':' << (file != nullptr ? line : 0) << '\n';
}

std::string AddressText(uintptr_t address) {
    std::ostringstream text;
    text << "0x" << std::hex << address;
    return text.str();
}

#ifdef QUILLO_HAVE_LIBBACKTRACE

// A libbacktrace state holds the debug information it has read and cannot be freed. One state for
// the process, used under a lock, reads it once; a state per thread would read it again (about a
// tenth of a second) and keep another copy on every thread that throws.
std::mutex g_stateMutex;

void IgnoreError(void* /*data*/, const char* /*message*/, int /*errnum*/) {}

backtrace_state* SharedState() {
    static backtrace_state* const state = backtrace_create_state(nullptr, 0, IgnoreError, nullptr);
    return state;
}

struct Walk {
    std::ostringstream text;
    std::size_t index = 0;
};

std::string Demangled(const char* name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

void SymbolFound(void* data, uintptr_t /*pc*/, const char* symbol, uintptr_t /*value*/, uintptr_t /*size*/) {
    if (symbol != nullptr) {
        *static_cast<std::string*>(data) = Demangled(symbol);
    }
}

int FrameFound(void* data, uintptr_t pc, const char* file, int line, const char* function) {
    auto& walk = *static_cast<Walk*>(data);
    if (pc == static_cast<uintptr_t>(-1)) {
        return 0;  // the unwinder's end-of-stack marker
    }
    std::string name = function != nullptr ? Demangled(function) : std::string();
    if (name.find("::") == std::string::npos) {
        // The debug information may give only a short name ("TestBody"); the symbol table has
        // the qualified one. It is taken only when it contains the short name, since for an
        // inlined frame it names the function that the frame was inlined into. The pc is a return
        // address, which may lie past the end of a function that ends in a call.
        std::string symbol;
        backtrace_syminfo(SharedState(), pc - 1, SymbolFound, IgnoreError, &symbol);
        if (!symbol.empty() && symbol.find(name) != std::string::npos) {
            name = symbol;
        }
    }
    if (name.empty()) {
        name = AddressText(pc);
    }
    AppendFrame(walk.text, walk.index++, name, file, line);
    return 0;
}

#endif

}  // namespace

std::string Exception::GetCallStack() {
#ifdef QUILLO_HAVE_LIBBACKTRACE
    const std::lock_guard<std::mutex> lock(g_stateMutex);
    backtrace_state* state = SharedState();
    if (state != nullptr) {
        Walk walk;
        // Skip this function's own frame, so that the caller is frame #0.
        backtrace_full(state, 1, FrameFound, IgnoreError, &walk);
        return walk.text.str();
    }
    return std::string();
#else
    const boost::stacktrace::stacktrace stack(1, static_cast<std::size_t>(-1));
    std::ostringstream text;
    std::size_t index = 0;
    for (const boost::stacktrace::frame& frame : stack) {
        std::string name = frame.name();
        if (name.empty()) {
            name = AddressText(reinterpret_cast<uintptr_t>(frame.address()));
        }
        const std::string file = frame.source_file();
        AppendFrame(text, index++, name, file.c_str(), static_cast<int>(frame.source_line()));
    }
    return text.str();
#endif
}

}  // namespace Quillo
