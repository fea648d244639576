// An input file opened for reading as a C stream (what libpng and libjpeg take), closed on scope exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace Tessellix::Files {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

// Throws ImageError naming the path and the system's reason when the file cannot be opened.
InputFile OpenInputFile(const std::string& path);

// The size of an open regular file; nothing for a pipe or device, whose size is not known ahead.
std::optional<uint64_t> RegularFileSize(FILE* file);

enum class PictureFormat { Png, Jpeg, Y4m };

// The format of a picture file by its first bytes. Throws ImageError naming the file when it cannot
// be opened or read, or is none of the three.
PictureFormat SniffPictureFormat(const std::string& path);

}  // namespace Tessellix::Files
