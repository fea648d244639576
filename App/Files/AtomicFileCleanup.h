// The temporary files of unfinished AtomicFiles, removed when SIGINT or SIGTERM ends the process:
// an interrupted decode or encode leaves neither a partial output nor a ".NAME.tmp-OWNER-PID-N" file.
#pragma once

#include <string>

namespace Tessellix::Files {

// Installs the handlers of SIGINT and SIGTERM (once; a signal that the process ignores stays
// ignored): they remove every registered temporary and end the process with 128 + the signal's
// number (130, 143). A handler installed before, by another copy of this code in a loaded module,
// runs after this one. AtomicFile calls it; a program calls it early to get 130/143 from the start.
void RemoveTemporariesOnInterrupt();

// Removes every registered temporary now; async-signal-safe, for a handler of a fatal signal.
void RemoveTemporariesNow();

// Held while a temporary file is created and registered: a signal handler waits (briefly) for every
// creation under way, so that it never misses a file that appears while it removes the others.
// Throws std::runtime_error once a signal is ending the process.
class TemporaryCreation {
public:
    TemporaryCreation();
    ~TemporaryCreation();
    TemporaryCreation(const TemporaryCreation&) = delete;
    TemporaryCreation& operator=(const TemporaryCreation&) = delete;
};

// Registers `path` (under a TemporaryCreation, before or right after the file is created); returns
// the slot to release once the file is renamed or removed, or -1 when every slot is taken (the file
// is then not removed on a signal).
int RegisterTemporary(const std::string& path);
void ReleaseTemporary(int slot);

}  // namespace Tessellix::Files
