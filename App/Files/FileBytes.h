// A whole input file read into memory of its own: the HEIF reader looks at boxes and item data in
// place. The bytes are copied rather than mapped: a mapped file that shrinks while it is read (a
// file truncated or rewritten by another program) kills the process with SIGBUS on the first page
// past its new end, where a read returns short and becomes a one-line error. A photo's file is a
// few megabytes beside the hundreds its decoded picture takes, so the copy costs little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tessellix::Files {

class FileBytes {
public:
    // Called once the first bytes are held (at least 16, or all there are), before the rest is
    // read: it throws to refuse an input that cannot be what the caller reads, so that an endless
    // pipe of anything else is refused at once.
    using HeadCheck = std::function<void(const uint8_t* bytes, std::size_t size)>;

    // Reads `path`: a regular file by its size, a pipe or a device to its end. Throws Heif::HeifError
    // "<path>: <problem>" when it cannot be read, is a folder, holds more than `maxBytes` or
    // shrinks while it is read.
    FileBytes(const std::string& path, uint64_t maxBytes);
    // Reads `descriptor` (left open) from where it stands, as above; `name` is what messages call it.
    FileBytes(int descriptor, const std::string& name, uint64_t maxBytes, const HeadCheck& check = {});
    // A copy of bytes held elsewhere.
    FileBytes(const void* bytes, std::size_t size);

    // Reads `size` bytes at `offset` of the file into `out`; fewer at its end.
    using ReadAt = std::function<std::size_t(uint64_t offset, uint8_t* out, std::size_t size)>;
    struct Range {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    // Given a way to read the file and its size, the parts of it a reader needs.
    using HeadRanges = std::function<std::vector<Range>(const ReadAt& read, uint64_t fileSize)>;
    // The parts of the regular file `path` that `ranges` asks for, the file kept open for CopyOut
    // to read the rest piece by piece: a reader that needs a file's description alone (its boxes,
    // not its coded pictures) reads kilobytes, not the whole file. A pipe or a device is read
    // whole. Throws as the constructor from a path does, `maxBytes` holding for the whole file.
    static FileBytes Head(const std::string& path, uint64_t maxBytes, const HeadRanges& ranges);

    // The bytes held: the whole file, or of a head the file up to the end of its last range, each
    // range at its offset and zeros between them (memory that is never written nor read).
    const uint8_t* Data() const { return m_data.get(); }
    std::size_t Size() const { return m_size; }
    // The file's size, above Size() when only its head is held.
    uint64_t FileSize() const { return m_fileSize; }
    // Copies `length` bytes at `offset` (within FileSize()) to `out`: from memory, or from the file
    // past a head's ranges. Throws Heif::HeifError naming the file when it cannot be read or has
    // shrunk.
    void CopyOut(uint64_t offset, uint8_t* out, std::size_t length) const;

private:
    FileBytes() = default;

    void ReadRegular(int descriptor, const std::string& name, uint64_t size, uint64_t maxBytes);
    void ReadStream(int descriptor, const std::string& name, uint64_t maxBytes, const HeadCheck& check);

    // From malloc: a pipe's bytes grow by realloc, which moves large blocks by remapping their
    // pages rather than copying them, so the peak stays the bytes held.
    struct Free {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    std::size_t m_size = 0;
    uint64_t m_fileSize = 0;
    // Of a head: the ranges held, and the open file and its name for CopyOut.
    std::vector<Range> m_held;
    struct Rest;
    std::shared_ptr<const Rest> m_rest;
};

}  // namespace Tessellix::Files
