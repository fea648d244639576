// Where the libraries' own log lines go (FFmpeg's and glog's): nowhere by default, since every
// failure that matters reaches the user or the caller as an exception; to standard error when asked
// (the tool's --verbose, the decode API's ShowLibraryLog). One setting for the whole process.
#pragma once

namespace Tessellix::System {

// Routes FFmpeg's log to glog at warning level, and glog to standard error; without `show` both
// stay silent.
void ConfigureLibraryLogging(bool show);

}  // namespace Tessellix::System
