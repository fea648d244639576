// The failure of a nal subcommand: a message fit to show to the user as it is, naming the file,
// packet or unit at fault.
#pragma once

#include <stdexcept>

namespace Tessellix::Nal {

class NalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tessellix::Nal
