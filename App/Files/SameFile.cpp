#include "App/Files/SameFile.h"

#include <filesystem>
#include <system_error>

#include "App/Image/ImageError.h"

namespace Tessellix::Files {

bool IsSameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return std::filesystem::equivalent(first, second, error) && !error;
}

void RefuseOutputOverInput(const std::string& input, const std::string& output) {
    if (IsSameFile(input, output)) {
        // The input comes first, as the tool's error lines name their file (and then only once).
        throw Image::ImageError(input + ": the output " + output +
                                " is the input itself; choose another output");
    }
}

}  // namespace Tessellix::Files
