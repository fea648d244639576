/*
 * Clears a folder of leftover temporaries by their names: the host and PID namespace in a name
 * must match this process, and its PID must no longer exist. The first call for a folder lists it,
 * deletes what passes that test and reports the count through an optional callback; later calls
 * return at once. One mutex guards the set of folders and the callback, and is not held during the
 * listing or the report.
 */
#include "App/Files/StaleTemporaries.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "App/System/QuotedName.h"

namespace Tessellix::Files {
namespace {

std::mutex g_lock;
std::set<std::string> g_cleaned;
std::function<void(const std::string&)> g_note;

bool AllDigits(const std::string& text) {
    // Eighteen digits fit a long long, so atoll in IsStaleTemporary cannot overflow.
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The host name with anything but letters, digits, '.' and '-' made '_', so that the name stays one
// word that parses back.
std::string HostPart() {
    char host[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and its last byte is not offered to gethostname, so a cut-off name
    // still ends in a zero.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "host";
    }
    std::string part = host;
    for (char& c : part) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-';
        if (!plain) {
            c = '_';
        }
    }
    return part;
}

// The PID namespace's inode: processes of two containers of one host share no PIDs.
std::string NamespacePart() {
    struct stat status {};
    return ::stat("/proc/self/ns/pid", &status) == 0 ? std::to_string(status.st_ino) : "0";
}

// Signal 0 only asks whether the PID exists. The PID must be positive, as kill takes zero and
// negative values for groups of processes.
bool ProcessAlive(pid_t pid) {
    // EPERM: a process of another user, alive.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

const std::string& TemporaryOwner() {
    static const std::string owner = HostPart() + "_" + NamespacePart();
    return owner;
}

bool IsStaleTemporary(const std::string& name, const std::string& owner, pid_t self,
                      const std::function<bool(pid_t)>& alive) {
    if (name.empty() || name[0] != '.') {
        return false;
    }
    const std::size_t tmp = name.rfind(".tmp-");
    if (tmp == std::string::npos || tmp == 0) {
        return false;
    }
    // "<owner>-<pid>-<n>", read from the right: a host name may hold '-'.
    const std::string rest = name.substr(tmp + 5);
    // For ".a.jpg.tmp-photos-1_4026531836-812-3" the last dash precedes 3, the one before it
    // precedes 812, and what is left, "photos-1_4026531836", must equal the owner. A dash at 0 is
    // refused, as lastDash - 1 would wrap around.
    const std::size_t lastDash = rest.rfind('-');
    if (lastDash == std::string::npos || lastDash == 0) {
        return false;
    }
    const std::size_t pidDash = rest.rfind('-', lastDash - 1);
    if (pidDash == std::string::npos) {
        return false;
    }
    const std::string pidText = rest.substr(pidDash + 1, lastDash - pidDash - 1);
    if (rest.substr(0, pidDash) != owner || !AllDigits(pidText) || !AllDigits(rest.substr(lastDash + 1))) {
        return false;
    }
    const long long pid = std::atoll(pidText.c_str());
    if (pid <= 0 || pid > INT_MAX || pid == self) {
        return false;
    }
    return !alive(static_cast<pid_t>(pid));
}

void RemoveStaleTemporaries(const std::string& folder) {
    const std::string path = folder.empty() ? "." : folder;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        if (!g_cleaned.insert(path).second) {
            return;
        }
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return;  // the write that follows says why the folder cannot be used
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsStaleTemporary(name, TemporaryOwner(), ::getpid(), ProcessAlive) &&
            ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    std::function<void(const std::string&)> note;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        // Copied under the lock and called without it, so that a callback may itself call
        // SetStaleTemporaryNote without a deadlock.
        note = g_note;
    }
    if (removed != 0 && note) {
        note("tessellix: removed " + std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") +
             " left in " + System::QuotedName(path) + " by runs that were killed");
    }
}

void SetStaleTemporaryNote(std::function<void(const std::string&)> note) {
    const std::lock_guard<std::mutex> lock(g_lock);
    g_note = std::move(note);
}

}  // namespace Tessellix::Files
