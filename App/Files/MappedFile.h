// A whole file mapped read-only into memory: the HEIF reader looks at boxes and item data in
// place, so a large file costs address space, not a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessellix::Files {

class MappedFile {
public:
    // Throws HeifError naming `path` when it cannot be opened or mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace Tessellix::Files
