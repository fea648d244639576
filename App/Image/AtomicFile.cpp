/*
 * Writes a file under a temporary name and renames it over the target once it is complete, so the
 * target's name never shows a half-written file. The constructor creates the temporary file, Write
 * fills it and Commit closes and renames it. Destruction without a successful Commit removes it
 * and leaves the target as it was.
 */
#include "App/Image/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "App/Image/ImageError.h"

namespace Tessellix::Image {
namespace {

std::atomic<unsigned> g_temporaryCounter{0};

// The file goes in the target's own directory because rename cannot cross file systems.
// "out/a.png" becomes "out/.a.png.tmp-1234-0" in process 1234; the counter keeps names apart
// within the process.
std::string TemporaryPathFor(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(g_temporaryCounter.fetch_add(1));
}

std::string SystemError(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : m_path(path) {
    if (path.empty() || path.back() == '/') {
        throw ImageError("cannot write '" + path + "': not a file name");
    }
    m_temporaryPath = TemporaryPathFor(path);
    // O_EXCL makes a name that is already taken an error instead of opening someone else's file.
    const int fd = ::open(m_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw ImageError(SystemError("cannot create a file beside", path, errno));
    }
    m_stream = ::fdopen(fd, "wb");
    if (m_stream == nullptr) {
        // The destructor does not run when a constructor throws, so the clean-up is done here,
        // with errno saved before those calls can change it.
        const int error = errno;
        ::close(fd);
        ::unlink(m_temporaryPath.c_str());
        throw ImageError(SystemError("cannot write", path, error));
    }
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (m_stream == nullptr) {
        throw ImageError("cannot write " + m_path + ": the file is already closed");
    }
    // Data may stay in the stream's buffer, so a full disk may show only at Commit.
    if (size != 0 && std::fwrite(data, 1, size, m_stream) != size) {
        throw ImageError(SystemError("cannot write", m_path, errno));
    }
}

void AtomicFile::Commit() {
    if (m_stream == nullptr) {
        throw ImageError("cannot write " + m_path + ": the file is already closed");
    }
    const bool flushed = std::fflush(m_stream) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(m_stream) == 0;
    const int closeError = errno;
    // fclose ends the stream even when it fails, so the pointer must not be used or closed again.
    m_stream = nullptr;
    if (!flushed || !closed) {
        ::unlink(m_temporaryPath.c_str());
        throw ImageError(SystemError("cannot write", m_path, flushed ? closeError : flushError));
    }
    if (std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
        const int error = errno;
        ::unlink(m_temporaryPath.c_str());
        throw ImageError(SystemError("cannot create", m_path, error));
    }
    // The temporary name is gone after the rename; clearing it leaves Discard nothing to remove.
    m_temporaryPath.clear();
}

void AtomicFile::Discard() noexcept {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

// If `write` throws, Commit is skipped and the destructor of `file` removes the temporary file.
void WriteFileAtomically(const std::string& path, const std::function<void(AtomicFile&)>& write) {
    AtomicFile file(path);
    write(file);
    file.Commit();
}

}  // namespace Tessellix::Image
