// The last line of a process that a fault ends: a crash inside the tool or a library it calls (a
// segmentation fault in a decoder, an abort) would otherwise end it by a signal without a word, and
// a batch driven by a script or a program (which prints no "Segmentation fault" as a shell does)
// would lose the file's name. The handler writes "tessellix: FILE: fatal: WHAT (signal N) ...",
// naming the file or files being worked on, runs the caller's clean-up and then dies of the same
// signal, so that the exit status and a core dump stay what they would have been.
#pragma once

#include <string>

namespace Tessellix::System {

// Whether this build can install the handlers: a sanitizer's runtime needs those signals for its
// own reports, so under one nothing is installed.
bool CrashReportsAvailable();

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (once; later calls change
// nothing). `beforeDeath`, when given, runs in the handler after the line is written, so it may
// only make async-signal-safe calls (unlink, write). The calling thread gets a signal stack of its
// own, so that a stack overflow on it is still reported.
void ReportCrashes(void (*beforeDeath)());

// Marks the calling thread as working on `name` for as long as it lives: a crash on this thread
// names it; a crash on a thread that is marked with nothing (a library's own worker) names every
// file marked on any thread. Nests: the inner name is told while it lives.
class CrashContext {
public:
    explicit CrashContext(const std::string& name);
    ~CrashContext();
    CrashContext(const CrashContext&) = delete;
    CrashContext& operator=(const CrashContext&) = delete;

private:
    int m_slot;
};

}  // namespace Tessellix::System
