// The failure of reading, converting or writing a picture file: a message that names the file or
// the fault, fit to show to the user as it is.
#pragma once

#include <stdexcept>

namespace Tessellix::Image {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tessellix::Image
