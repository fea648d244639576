#include "tests/Support/PeExports.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace Tessellix::Test {
namespace {

// Little-endian fields of the image file, every read checked against its size.
class ImageBytes {
public:
    ImageBytes(std::string path, std::vector<unsigned char> bytes)
        : m_path(std::move(path)), m_bytes(std::move(bytes)) {}

    uint32_t Read(std::size_t offset, std::size_t width) const {
        Need(offset, width, "field");
        uint32_t value = 0;
        for (std::size_t i = width; i-- > 0;) {
            value = (value << 8) | m_bytes[offset + i];
        }
        return value;
    }
    uint16_t U16(std::size_t offset) const { return static_cast<uint16_t>(Read(offset, 2)); }
    uint32_t U32(std::size_t offset) const { return Read(offset, 4); }

    std::string Text(std::size_t offset) const {
        std::string text;
        for (std::size_t i = offset;; ++i) {
            Need(i, 1, "name");
            if (m_bytes[i] == 0) {
                return text;
            }
            text.push_back(static_cast<char>(m_bytes[i]));
        }
    }

    [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(m_path + ": " + what); }

private:
    void Need(std::size_t offset, std::size_t width, const char* what) const {
        if (offset > m_bytes.size() || width > m_bytes.size() - offset) {
            Fail(std::string("a ") + what + " at offset " + std::to_string(offset) +
                 " lies past the end of the file");
        }
    }

    std::string m_path;
    std::vector<unsigned char> m_bytes;
};

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

}  // namespace

PeExports ReadPeExports(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot open");
    }
    const ImageBytes image(path, std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                                            std::istreambuf_iterator<char>()));
    if (image.U16(0) != 0x5A4D) {  // "MZ"
        image.Fail("no MZ header: not a Windows image");
    }
    const std::size_t pe = image.U32(0x3C);
    if (image.U32(pe) != 0x00004550) {  // "PE\0\0"
        image.Fail("no PE signature at offset " + std::to_string(pe));
    }
    const std::size_t coff = pe + 4;
    const unsigned sectionCount = image.U16(coff + 2);
    const std::size_t optionalSize = image.U16(coff + 16);
    const std::size_t optional = coff + 20;
    const uint16_t magic = image.U16(optional);
    if (magic != 0x20B && magic != 0x10B) {
        image.Fail("unknown optional header magic " + std::to_string(magic));
    }
    // The data directories follow the fixed fields, which PE32+ makes 16 bytes longer.
    const std::size_t directoryCountAt = optional + (magic == 0x20B ? 108 : 92);
    const std::size_t directories = directoryCountAt + 4;
    PeExports exports;
    if (image.U32(directoryCountAt) == 0 || directories + 8 > optional + optionalSize) {
        return exports;  // no export directory at all
    }
    const uint32_t exportRva = image.U32(directories);
    if (exportRva == 0) {
        return exports;
    }

    std::vector<Section> sections;
    const std::size_t sectionTable = optional + optionalSize;
    for (unsigned i = 0; i < sectionCount; ++i) {
        const std::size_t at = sectionTable + std::size_t{i} * 40;
        sections.push_back(
            Section{image.U32(at + 12), image.U32(at + 8), image.U32(at + 16), image.U32(at + 20)});
    }
    const auto offsetOf = [&](uint32_t rva) -> std::size_t {
        for (const Section& section : sections) {
            const uint32_t span =
                section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
            if (rva >= section.virtualAddress && rva - section.virtualAddress < span) {
                return std::size_t{section.rawOffset} + (rva - section.virtualAddress);
            }
        }
        image.Fail("address " + std::to_string(rva) + " lies in no section");
    };

    const std::size_t directory = offsetOf(exportRva);
    exports.entries = image.U32(directory + 20);
    const uint32_t nameCount = image.U32(directory + 24);
    if (nameCount > exports.entries) {
        image.Fail("the export table names more entries than it has");
    }
    const std::size_t names = nameCount == 0 ? 0 : offsetOf(image.U32(directory + 32));
    for (uint32_t i = 0; i < nameCount; ++i) {
        exports.names.push_back(image.Text(offsetOf(image.U32(names + std::size_t{i} * 4))));
    }
    return exports;
}

}  // namespace Tessellix::Test
