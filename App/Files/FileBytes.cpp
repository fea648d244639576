#include "App/Files/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Files {

using Heif::HeifError;
using Heif::HeifLimits;
using Heif::LimitText;

namespace {

constexpr std::size_t kHeadBytes = 16;

[[noreturn]] void FailWithErrno(const std::string& name, const char* what) {
    throw HeifError(name + ": " + what + ": " + std::strerror(errno));
}

// `what` says how much there is: "holds 5000000000 bytes, more than" or "goes on past".
[[noreturn]] void FailOverLimit(const std::string& name, const std::string& what, uint64_t maxBytes) {
    throw HeifError(name + ": " + what + " " + LimitText(&HeifLimits::maxInputBytes, maxBytes));
}

// A descriptor closed when it goes.
struct OpenFile {
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// The type of `descriptor`; a folder is refused by name.
struct stat StatusOf(int descriptor, const std::string& name) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        FailWithErrno(name, "cannot read the file size");
    }
    if (S_ISDIR(status.st_mode)) {
        throw HeifError(name + ": is a folder, not a file");
    }
    return status;
}

// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
std::size_t ReadFully(int descriptor, const std::string& name, uint64_t offset, uint8_t* out,
                      std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            FailWithErrno(name, "cannot read");
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

[[noreturn]] void FailShrunk(const std::string& name, uint64_t to, uint64_t of) {
    throw HeifError(name + ": the file shrank while it was read (to " + std::to_string(to) + " of " +
                    std::to_string(of) + " bytes)");
}

// At least a byte, so that an empty file has bytes to point at.
uint8_t* Allocate(std::size_t size) {
    void* bytes = std::malloc(std::max<std::size_t>(size, 1));
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<uint8_t*>(bytes);
}

}  // namespace

void FileBytes::Free::operator()(uint8_t* bytes) const {
    std::free(bytes);
}

struct FileBytes::Rest {
    explicit Rest(const std::string& path) : file(path), name(path) {}
    OpenFile file;
    std::string name;
};

FileBytes FileBytes::Head(const std::string& path, uint64_t maxBytes, const HeadRanges& ranges) {
    auto rest = std::make_shared<Rest>(path);
    if (rest->file.fd < 0) {
        FailWithErrno(path, "cannot open");
    }
    const struct stat status = StatusOf(rest->file.fd, path);
    FileBytes bytes;
    if (!S_ISREG(status.st_mode)) {
        bytes.ReadStream(rest->file.fd, path, maxBytes, {});
        return bytes;
    }
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    if (fileSize > maxBytes) {
        FailOverLimit(path, "holds " + std::to_string(fileSize) + " bytes, more than", maxBytes);
    }
    const int descriptor = rest->file.fd;
    const ReadAt read = [&](uint64_t offset, uint8_t* out, std::size_t size) {
        return offset >= fileSize ? 0 : ReadFully(descriptor, path, offset, out, size);
    };
    uint64_t end = 0;
    for (Range& range : bytes.m_held = ranges(read, fileSize)) {
        range.offset = std::min(range.offset, fileSize);
        range.length = std::min(range.length, fileSize - range.offset);
        end = std::max(end, range.offset + range.length);
    }
    bytes.m_size = static_cast<std::size_t>(end);
    bytes.m_fileSize = fileSize;
    // Calloc's large blocks are fresh pages: the gaps between the ranges take no memory.
    bytes.m_data.reset(static_cast<uint8_t*>(std::calloc(std::max<std::size_t>(bytes.m_size, 1), 1)));
    if (!bytes.m_data) {
        throw std::bad_alloc();
    }
    for (const Range& range : bytes.m_held) {
        const std::size_t length = static_cast<std::size_t>(range.length);
        const std::size_t got =
            ReadFully(descriptor, path, range.offset, bytes.m_data.get() + range.offset, length);
        if (got < length) {
            FailShrunk(path, range.offset + got, fileSize);
        }
    }
    bytes.m_rest = std::move(rest);
    return bytes;
}

void FileBytes::CopyOut(uint64_t offset, uint8_t* out, std::size_t length) const {
    const bool whole = !m_rest;
    const bool held = std::any_of(m_held.begin(), m_held.end(), [&](const Range& range) {
        return offset >= range.offset && offset - range.offset <= range.length &&
               length <= range.length - (offset - range.offset);
    });
    if (whole || held) {
        // The callers' offsets lie within FileSize(), which is Size() for a whole file.
        if (offset > m_size || length > m_size - offset) {
            throw std::out_of_range("FileBytes::CopyOut past the bytes held");
        }
        std::memcpy(out, m_data.get() + offset, length);
        return;
    }
    const std::size_t got = ReadFully(m_rest->file.fd, m_rest->name, offset, out, length);
    if (got < length) {
        FailShrunk(m_rest->name, offset + got, m_fileSize);
    }
}

FileBytes::FileBytes(const std::string& path, uint64_t maxBytes) {
    const OpenFile file(path);
    if (file.fd < 0) {
        FailWithErrno(path, "cannot open");
    }
    const struct stat status = StatusOf(file.fd, path);
    if (S_ISREG(status.st_mode)) {
        ReadRegular(file.fd, path, static_cast<uint64_t>(status.st_size), maxBytes);
    } else {
        ReadStream(file.fd, path, maxBytes, {});
    }
}

FileBytes::FileBytes(int descriptor, const std::string& name, uint64_t maxBytes, const HeadCheck& check) {
    const struct stat status = StatusOf(descriptor, name);
    const off_t at = S_ISREG(status.st_mode) ? ::lseek(descriptor, 0, SEEK_CUR) : -1;
    if (at == 0) {
        ReadRegular(descriptor, name, static_cast<uint64_t>(status.st_size), maxBytes);
        if (check) {
            check(m_data.get(), std::min(m_size, kHeadBytes));
        }
    } else {
        ReadStream(descriptor, name, maxBytes, check);
    }
}

FileBytes::FileBytes(const void* bytes, std::size_t size)
    : m_data(Allocate(size)), m_size(size), m_fileSize(size) {
    std::memcpy(m_data.get(), bytes, size);
}

void FileBytes::ReadRegular(int descriptor, const std::string& name, uint64_t size, uint64_t maxBytes) {
    if (size > maxBytes) {
        FailOverLimit(name, "holds " + std::to_string(size) + " bytes, more than", maxBytes);
    }
    m_size = static_cast<std::size_t>(size);
    m_fileSize = size;
    m_data.reset(Allocate(m_size));
    const std::size_t got = ReadFully(descriptor, name, 0, m_data.get(), m_size);
    if (got < m_size) {
        FailShrunk(name, got, m_size);
    }
}

void FileBytes::ReadStream(int descriptor, const std::string& name, uint64_t maxBytes,
                           const HeadCheck& check) {
    std::size_t capacity = 1 << 16;
    m_data.reset(Allocate(capacity));
    m_size = 0;
    bool checked = !check;
    for (;;) {
        if (m_size == capacity) {
            // Doubling, never past the limit and a byte (the byte that tells the limit is passed).
            const std::size_t grown = static_cast<std::size_t>(
                std::min<uint64_t>(static_cast<uint64_t>(capacity) * 2, maxBytes + 1));
            if (grown <= capacity) {
                FailOverLimit(name, "goes on past", maxBytes);
            }
            void* larger = std::realloc(m_data.get(), grown);
            if (larger == nullptr) {
                throw std::bad_alloc();
            }
            m_data.release();
            m_data.reset(static_cast<uint8_t*>(larger));
            capacity = grown;
        }
        const ssize_t got = ::read(descriptor, m_data.get() + m_size, capacity - m_size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            FailWithErrno(name, "cannot read");
        }
        m_size += static_cast<std::size_t>(got);
        if (!checked && (m_size >= kHeadBytes || got == 0)) {
            check(m_data.get(), m_size);
            checked = true;
        }
        if (got == 0) {
            break;
        }
        if (m_size > maxBytes) {
            FailOverLimit(name, "goes on past", maxBytes);
        }
    }
    m_fileSize = m_size;
}

}  // namespace Tessellix::Files
