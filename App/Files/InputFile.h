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

// What messages call a file read at `path`: `name` ("standard input" for a spooled copy), or the
// path itself when `name` is empty.
inline const std::string& NameOf(const std::string& path, const std::string& name) {
    return name.empty() ? path : name;
}

// Throws ImageError naming the file (`name`, else the path) and the system's reason when the file
// cannot be opened.
InputFile OpenInputFile(const std::string& path, const std::string& name = {});

// The size of an open regular file; nothing for a pipe or device, whose size is not known ahead.
std::optional<uint64_t> RegularFileSize(FILE* file);

enum class PictureFormat { Png, Jpeg, Y4m };

// The format of a picture file by its first bytes. Throws ImageError naming the file (`name`, else
// the path) when it cannot be opened or read, or is none of the three.
PictureFormat SniffPictureFormat(const std::string& path, const std::string& name = {});

}  // namespace Tessellix::Files
