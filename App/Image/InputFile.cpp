/*
 * Opens a file for binary reading as a stream that closes itself, or throws with the reason from
 * errno.
 */
#include "App/Image/InputFile.h"

#include <cerrno>
#include <cstring>

#include "App/Image/ImageError.h"

namespace Tessellix::Image {

InputFile OpenInputFile(const std::string& path) {
    InputFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw ImageError("cannot open " + path + ": " + std::strerror(errno));
    }
    return file;
}

}  // namespace Tessellix::Image
