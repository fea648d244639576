#include "App/Files/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "App/Heif/HeifModel.h"

namespace Tessellix::Files {
namespace {

[[noreturn]] void FailWithErrno(const std::string& path, const char* what) {
    throw Heif::HeifError(path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno(path, "cannot open");
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        FailWithErrno(path, "cannot read the file size");
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Heif::HeifError(path + ": not a regular file");
    }
    m_size = static_cast<std::size_t>(status.st_size);
    if (m_size > 0) {
        void* mapping = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            ::close(fd);
            FailWithErrno(path, "cannot map");
        }
        m_data = static_cast<const uint8_t*>(mapping);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (m_data != nullptr) {
        ::munmap(const_cast<uint8_t*>(m_data), m_size);
    }
}

}  // namespace Tessellix::Files
