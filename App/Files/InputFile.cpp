#include "App/Files/InputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "App/Image/ImageError.h"

namespace Tessellix::Files {

InputFile OpenInputFile(const std::string& path, const std::string& name) {
    InputFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw Image::ImageError(NameOf(path, name) + ": cannot open: " + std::strerror(errno));
    }
    return file;
}

std::optional<uint64_t> RegularFileSize(FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(status.st_size);
}

PictureFormat SniffPictureFormat(const std::string& path, const std::string& name) {
    const std::string& called = NameOf(path, name);
    const InputFile file = OpenInputFile(path, name);
    unsigned char head[9] = {};
    const std::size_t got = std::fread(head, 1, sizeof(head), file.get());
    if (std::ferror(file.get()) != 0) {
        throw Image::ImageError(called + ": cannot read: " + std::strerror(errno));
    }
    if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return PictureFormat::Png;
    }
    if (got >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
        return PictureFormat::Jpeg;
    }
    if (got == 9 && std::memcmp(head, "YUV4MPEG2", 9) == 0) {
        return PictureFormat::Y4m;
    }
    if (got == 0) {
        throw Image::ImageError(called + ": not a PNG, JPEG or Y4M file (it is empty)");
    }
    throw Image::ImageError(called + ": not a PNG, JPEG or Y4M file");
}

}  // namespace Tessellix::Files
