// --no-clobber's check before an output is written: an output that exists already is kept and
// said so, before anything is decoded for it. (AtomicFile checks once more as it publishes: an
// output that appears meanwhile is kept too.)
#pragma once

#include <functional>
#include <string>

namespace Tessellix::Files {

// With `keep` (--no-clobber), whether `output` exists (a link counts, even a dangling one) and is to
// be kept; `note` is told so. Standard output ("-") is never kept.
bool KeptAsItIs(const std::string& output, bool keep, const std::function<void(const std::string&)>& note);
// The same with the process's --no-clobber (Files::AtomicFile::KeepsExistingFiles()).
bool KeptAsItIs(const std::string& output, const std::function<void(const std::string&)>& note);

}  // namespace Tessellix::Files
