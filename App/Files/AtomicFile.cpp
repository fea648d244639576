/*
 * Writes an output under a temporary name and gives it the real name only when it is complete. The
 * constructor opens the stream, Write fills it and Commit flushes, closes and publishes it;
 * standard output is held in an unnamed temporary file and copied out at Commit. A null m_stream
 * means closed, and an empty m_temporaryPath means there is nothing to delete, which lets Discard
 * run again from the destructor after a commit.
 */
#include "App/Files/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "App/Files/AtomicFileCleanup.h"
#include "App/Files/StaleTemporaries.h"
#include "App/Image/ImageError.h"
#include "App/System/QuotedName.h"

namespace Tessellix::Files {
namespace {

std::atomic<unsigned> g_temporaryCounter{0};
std::atomic<bool> g_keepExisting{false};

// The folder part of `path` with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// For "out/a.heif" this gives "out/.a.heif.tmp-" followed by the owner, the process id and a
// counter. It stays in the target's folder because rename and link do not work across file
// systems, and the counter keeps two files of one process apart.
std::string TemporaryPathFor(const std::string& path) {
    const std::string directory = FolderOf(path);
    const std::string name = path.substr(directory.size());
    return directory + "." + name + ".tmp-" + TemporaryOwner() + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(g_temporaryCounter.fetch_add(1));
}

constexpr const char* kStandardOutput = "standard output";

Image::OutputError SystemError(const std::string& path, const std::string& what, int error) {
    return Image::OutputError(System::QuotedName(path) + ": " + what + ": " + std::strerror(error));
}

}  // namespace

void AtomicFile::KeepExistingFiles(bool keep) {
    g_keepExisting = keep;
}

bool AtomicFile::KeepsExistingFiles() {
    return g_keepExisting;
}

AtomicFile::AtomicFile(const std::string& path) : m_path(path) {
    if (IsStandardOutput()) {
        m_stream = std::tmpfile();
        if (m_stream == nullptr) {
            throw SystemError(kStandardOutput, "cannot hold the output", errno);
        }
        return;
    }
    if (path.empty() || path.back() == '/') {
        throw Image::OutputError("the output '" + System::QuotedName(path) + "' is not a file name");
    }
    // What killed runs left here goes before this run adds its own.
    RemoveStaleTemporaries(FolderOf(path));
    m_temporaryPath = TemporaryPathFor(path);
    RemoveTemporariesOnInterrupt();
    const TemporaryCreation creation;
    // Registered before the file exists, so there is no moment when it is on disk but unknown to
    // the cleanup.
    m_cleanupSlot = RegisterTemporary(m_temporaryPath);
    // O_EXCL makes the open fail rather than reuse a file or follow a link already at that name.
    const int fd = ::open(m_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        // Only the slot is given back; nothing is unlinked, as a file at that name would not be
        // this object's.
        ReleaseTemporary(m_cleanupSlot);
        throw SystemError(path, "cannot create", error);
    }
    m_stream = ::fdopen(fd, "wb");
    // A constructor that throws gets no destructor call, so the descriptor and the temporary are
    // cleaned up here. Discard could not close the descriptor, as no stream owns it yet.
    if (m_stream == nullptr) {
        const int error = errno;
        ::close(fd);
        Discard();
        throw SystemError(path, "cannot write", error);
    }
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (m_stream == nullptr) {
        throw Image::OutputError(System::QuotedName(m_path) + ": cannot write: the file is already closed");
    }
    if (size != 0 && std::fwrite(data, 1, size, m_stream) != size) {
        throw SystemError(m_path, "cannot write", errno);
    }
}

void AtomicFile::CopyToStandardOutput() {
    if (std::fflush(m_stream) != 0 || std::fseek(m_stream, 0, SEEK_SET) != 0) {
        throw SystemError(kStandardOutput, "cannot hold the output", errno);
    }
    // The copy below bypasses stdio's buffer, so text already waiting in stdout has to go out
    // first to keep its place.
    std::fflush(stdout);
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, m_stream)) != 0;) {
        // A pipe may take fewer bytes than offered, so the rest is offered again from where the
        // last write stopped.
        for (std::size_t done = 0; done < got;) {
            const ssize_t wrote = ::write(STDOUT_FILENO, buffer + done, got - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                throw SystemError(kStandardOutput, "cannot write", errno);
            }
            done += static_cast<std::size_t>(wrote);
        }
    }
    // fread returns 0 both at the end and on an error; without this check a failed read would pass
    // for a complete output.
    if (std::ferror(m_stream)) {
        throw SystemError(kStandardOutput, "cannot hold the output", errno);
    }
    std::fclose(m_stream);
    m_stream = nullptr;
}

// Renames the temporary file onto the target; with KeepExistingFiles, links it there instead, as a
// link fails where a file already is and a rename would replace it.
void AtomicFile::Publish() {
    if (!g_keepExisting) {
        if (std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
            throw SystemError(m_path, "cannot create", errno);
        }
        return;
    }
    if (::link(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
        if (errno == EEXIST) {
            throw Image::KeptExistingFile(System::QuotedName(m_path) +
                                          " exists; kept it as it is (--no-clobber)");
        }
        throw SystemError(m_path, "cannot create", errno);
    }
    ::unlink(m_temporaryPath.c_str());
}

void AtomicFile::Commit() {
    if (m_stream == nullptr) {
        throw Image::OutputError(System::QuotedName(m_path) + ": cannot write: the file is already closed");
    }
    if (IsStandardOutput()) {
        CopyToStandardOutput();
        return;
    }
    // The stream is closed even when the flush failed, and each errno is saved at once because
    // later calls, Discard's among them, may change it. The flush error is preferred, as it came
    // first.
    const bool flushed = std::fflush(m_stream) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(m_stream) == 0;
    const int closeError = errno;
    m_stream = nullptr;
    if (!flushed || !closed) {
        Discard();
        throw SystemError(m_path, "cannot write", flushed ? closeError : flushError);
    }
    try {
        Publish();
    } catch (...) {
        // A kept existing file also comes this way: the temporary is removed and the exception
        // still reaches the caller.
        Discard();
        throw;
    }
    // The target now holds the data, so the path is forgotten before the destructor's Discard
    // could try to unlink it.
    m_temporaryPath.clear();
    ReleaseTemporary(m_cleanupSlot);
    m_cleanupSlot = -1;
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
    ReleaseTemporary(m_cleanupSlot);
    m_cleanupSlot = -1;
}

// Creates the temporary and lets the destructor delete it at once, so an existing target is left
// untouched.
void CheckCanCreate(const std::string& path) {
    if (path != "-") {
        const AtomicFile probe(path);
    }
}

void WriteFileAtomically(const std::string& path, const std::function<void(AtomicFile&)>& write) {
    AtomicFile file(path);
    try {
        write(file);
    } catch (const std::exception&) {
        // A writer's library may say no more than "Write Error" (libpng); the system says why, as the
        // buffered bytes fail again the same way.
        FILE* stream = file.Stream();
        if (stream != nullptr && std::ferror(stream)) {
            // Cleared so that a nonzero value afterwards comes from this flush; if the flush
            // reports nothing, the writer's own exception goes on.
            errno = 0;
            if (std::fflush(stream) != 0 && errno != 0) {
                throw SystemError(file.IsStandardOutput() ? kStandardOutput : path, "cannot write", errno);
            }
        }
        throw;
    }
    // Reached only when the writer returned normally; after an exception the destructor drops the
    // temporary instead.
    file.Commit();
}

}  // namespace Tessellix::Files
