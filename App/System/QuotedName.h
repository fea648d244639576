// A file name as a message shows it. A name may hold any byte but '/' and NUL: a line feed in it
// would cut the one-line message in two, and an escape sequence would repaint the terminal. Such a
// name is quoted as `ls` and the shell quote it ('bad'$'\n''name'), so that it can be pasted back;
// every other name is shown as it is, as most names are.
#pragma once

#include <string>

namespace Tessellix::System {

// `name` itself when it holds no control character (below 0x20, or 0x7F); otherwise the name in
// single quotes, each run of control characters as $'...' with C escapes (\n, \t, \033 ...).
std::string QuotedName(const std::string& name);

// Whether QuotedName quotes `name`.
bool NeedsQuoting(const std::string& name);

}  // namespace Tessellix::System
