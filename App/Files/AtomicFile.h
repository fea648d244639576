// Writes a file so that readers never see it half written: the bytes go to a temporary file beside
// the target (`<dir>/.<name>.tmp-<owner>-<pid>-<n>`), which is renamed over the target only once
// everything was written and flushed. A writer that fails or is destroyed without Commit leaves
// nothing behind, and an existing file at the target stays untouched. SIGINT and SIGTERM remove the
// temporary file too (AtomicFileCleanup.h); what SIGKILL leaves, the next run into the folder
// removes (StaleTemporaries.h).
//
// The path "-" is standard output: the bytes are held in an unnamed temporary file and copied out
// at Commit, so that a failing writer sends nothing down the pipe and writers may seek.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace Tessellix::Files {

class AtomicFile {
public:
    // Creates the temporary file; throws ImageError naming the path when that is impossible.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The open temporary file, for writers that take a C stream (libpng, libjpeg).
    FILE* Stream() const { return m_stream; }
    // Appends bytes; throws ImageError on a write error.
    void Write(const void* data, std::size_t size);
    // Flushes, closes and renames onto the target; throws ImageError (and removes the temporary file)
    // when any of it fails. Call once.
    void Commit();

    const std::string& TargetPath() const { return m_path; }
    const std::string& TemporaryPath() const { return m_temporaryPath; }
    bool IsStandardOutput() const { return m_path == "-"; }

    // With `keep`, Commit never replaces an existing file: it fails with an ImageError that says the
    // file was kept (the tool's --no-clobber). Applies to every AtomicFile of the process.
    static void KeepExistingFiles(bool keep);
    static bool KeepsExistingFiles();

private:
    void Discard() noexcept;
    void Publish();
    void CopyToStandardOutput();

    std::string m_path;
    std::string m_temporaryPath;
    FILE* m_stream = nullptr;
    int m_cleanupSlot = -1;
};

// Creates and removes the temporary file that writing `path` makes, so that an output that cannot
// be created (a folder without write permission, on a read-only file system, or missing) fails at
// once, with the message its write would give, rather than after the work that makes its bytes.
// Standard output ("-") needs no check. Throws ImageError (an OutputError).
void CheckCanCreate(const std::string& path);

// Runs `write` on a fresh AtomicFile for `path` and commits it; any exception from `write` discards
// the temporary file and passes on.
void WriteFileAtomically(const std::string& path, const std::function<void(AtomicFile&)>& write);

}  // namespace Tessellix::Files
