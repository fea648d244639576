// Small EXIF blocks built in memory: IFD0 with Make, Model and Orientation, an Exif IFD with
// DateTimeOriginal and a GPS IFD, in either byte order; any of them can be left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessellix::Test {

struct ExifBlockSpec {
    bool bigEndian = false;
    std::string make = "Apple";
    std::string model = "iPhone 12";
    int orientation = 6;                            // 0: no Orientation tag
    std::string dateTaken = "2021:07:04 10:20:30";  // empty: no Exif IFD
    bool gps = true;
};

inline std::vector<uint8_t> BuildExifBlock(const ExifBlockSpec& spec) {
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG
        uint32_t count;
        std::vector<uint8_t> value;  // the value's bytes in file order
    };
    std::vector<uint8_t> out;
    auto put16 = [&](std::vector<uint8_t>& to, uint32_t v) {
        if (spec.bigEndian) {
            to.push_back(uint8_t(v >> 8));
            to.push_back(uint8_t(v));
        } else {
            to.push_back(uint8_t(v));
            to.push_back(uint8_t(v >> 8));
        }
    };
    auto put32 = [&](std::vector<uint8_t>& to, uint32_t v) {
        if (spec.bigEndian) {
            put16(to, v >> 16);
            put16(to, v & 0xffff);
        } else {
            put16(to, v & 0xffff);
            put16(to, v >> 16);
        }
    };
    auto ascii = [](const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return Entry{0, 2, uint32_t(bytes.size()), bytes};
    };
    auto shortValue = [&](uint16_t v) {
        std::vector<uint8_t> bytes;
        put16(bytes, v);
        return bytes;
    };
    auto longValue = [&](uint32_t v) {
        std::vector<uint8_t> bytes;
        put32(bytes, v);
        return bytes;
    };
    // Writes an IFD at the end of `out` with its out-of-line values after it; returns where each
    // entry's value field is, so that pointers can be patched once their targets are placed.
    auto writeIfd = [&](std::vector<Entry> entries) {
        const uint32_t start = uint32_t(out.size());
        uint32_t data = start + 2 + 12 * uint32_t(entries.size()) + 4;
        std::vector<uint32_t> valueFields;
        std::vector<uint8_t> tail;
        put16(out, uint32_t(entries.size()));
        for (const Entry& entry : entries) {
            put16(out, entry.tag);
            put16(out, entry.type);
            put32(out, entry.count);
            valueFields.push_back(uint32_t(out.size()));
            if (entry.value.size() <= 4) {
                std::vector<uint8_t> padded = entry.value;
                padded.resize(4, 0);
                out.insert(out.end(), padded.begin(), padded.end());
            } else {
                put32(out, data + uint32_t(tail.size()));
                tail.insert(tail.end(), entry.value.begin(), entry.value.end());
                if (tail.size() % 2) {
                    tail.push_back(0);
                }
            }
        }
        put32(out, 0);  // no next IFD
        out.insert(out.end(), tail.begin(), tail.end());
        return valueFields;
    };
    auto patch32 = [&](uint32_t at, uint32_t v) {
        std::vector<uint8_t> bytes;
        put32(bytes, v);
        std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    };

    out = spec.bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    put32(out, 8);
    std::vector<Entry> ifd0;
    if (!spec.make.empty()) {
        Entry e = ascii(spec.make);
        e.tag = 0x010f;
        ifd0.push_back(e);
    }
    if (!spec.model.empty()) {
        Entry e = ascii(spec.model);
        e.tag = 0x0110;
        ifd0.push_back(e);
    }
    if (spec.orientation != 0) {
        ifd0.push_back(Entry{0x0112, 3, 1, shortValue(uint16_t(spec.orientation))});
    }
    const bool exifIfd = !spec.dateTaken.empty();
    if (exifIfd) {
        ifd0.push_back(Entry{0x8769, 4, 1, longValue(0)});
    }
    if (spec.gps) {
        ifd0.push_back(Entry{0x8825, 4, 1, longValue(0)});
    }
    const std::vector<uint32_t> fields = writeIfd(ifd0);
    std::size_t pointer = ifd0.size() - (exifIfd ? 1 : 0) - (spec.gps ? 1 : 0);
    if (exifIfd) {
        patch32(fields[pointer++], uint32_t(out.size()));
        Entry e = ascii(spec.dateTaken);
        e.tag = 0x9003;
        writeIfd({e});
    }
    if (spec.gps) {
        patch32(fields[pointer], uint32_t(out.size()));
        Entry ref = ascii("N");
        ref.tag = 0x0001;
        writeIfd({Entry{0x0000, 1, 4, {2, 2, 0, 0}}, ref});
    }
    return out;
}

// The block as a HEIF 'Exif' item stores it: the header offset, then "Exif\0\0" and the block.
inline std::vector<uint8_t> HeifExifItem(const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> item{0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
    item.insert(item.end(), tiff.begin(), tiff.end());
    return item;
}

}  // namespace Tessellix::Test
