// An input file opened for reading as a C stream (what libpng and libjpeg take), closed on scope exit.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace Tessellix::Image {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

// Throws ImageError naming the path and the system's reason when the file cannot be opened.
InputFile OpenInputFile(const std::string& path);

}  // namespace Tessellix::Image
