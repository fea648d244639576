// The temporary files that AtomicFile leaves when its process ends without a chance to remove them
// (SIGKILL, a crash, a power cut), removed by the next run that writes into the same folder.
//
// A temporary is named `.<name>.tmp-<owner>-<pid>-<n>`, the owner being this host and its PID
// namespace ("photos-1_4026531836"): a folder may be shared between hosts (NFS) or containers, where
// a PID says nothing of a process elsewhere. Only a temporary of this host and namespace whose
// process is gone is removed; one of a live process (this one included), of another host, or of an
// unknown form is never touched.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace Tessellix::Files {

// This process's owner part of a temporary's name.
const std::string& TemporaryOwner();

// Whether `name` (a file name, no folder) is a temporary of `owner` whose process, by `alive`, is
// gone; `self` is never gone.
bool IsStaleTemporary(const std::string& name, const std::string& owner, pid_t self,
                      const std::function<bool(pid_t)>& alive);

// Removes the stale temporaries of `folder` ("" for the current folder), once per folder and process;
// the note (SetStaleTemporaryNote) is told how many, when there were any.
void RemoveStaleTemporaries(const std::string& folder);

// Where RemoveStaleTemporaries says what it removed ("tessellix: removed 2 temporary files ...");
// nothing is said until a program sets it (a library stays silent).
void SetStaleTemporaryNote(std::function<void(const std::string&)> note);

}  // namespace Tessellix::Files
