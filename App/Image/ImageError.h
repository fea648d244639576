// The failure of reading, converting or writing a picture file: a message that names the file or
// the fault, fit to show to the user as it is.
#pragma once

#include <stdexcept>

namespace Tessellix::Image {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The failure of writing an output file, whose message names that output first ("out.png: cannot
// create: No such file or directory"): a command shows it as it is, not under its input's name.
class OutputError : public ImageError {
public:
    using ImageError::ImageError;
};

// An output that appeared while it was being written, under --no-clobber: it is kept as it is,
// which is what the user asked for, so the command counts it as kept rather than failed.
class KeptExistingFile : public OutputError {
public:
    using OutputError::OutputError;
};

}  // namespace Tessellix::Image
