/*
 * Opens a HEIF file, keeps its bytes beside the parsed model, and serves lookups and item data
 * from the two. The constructors parse at once, so the other methods can rely on a complete model.
 * HeifHeadRanges walks the top-level boxes to choose which parts of a file ReadHeifHead loads, and
 * ReadHeifBytes takes a descriptor and refuses input without an 'ftyp' box at its start. Problems
 * found here are thrown as HeifError, with the file's name in front.
 */
#include "App/Heif/HeifFile.h"

#include <cstring>
#include <utility>
#include <vector>

#include "App/Heif/HeifParser.h"

namespace Tessellix::Heif {

HeifFile::HeifFile(const std::string& path, const HeifLimits& limits)
    : HeifFile(Files::FileBytes(path, limits.maxInputBytes), path, limits) {}

HeifFile::HeifFile(Files::FileBytes bytes, const std::string& name, const HeifLimits& limits)
    : m_path(name), m_limits(limits), m_bytes(std::move(bytes)) {
    try {
        // The loaded size and the file's size are passed separately because the bytes may be only
        // the head of the file.
        m_model = ParseHeifHead(m_bytes.Data(), m_bytes.Size(), m_bytes.FileSize(), m_limits);
    } catch (const HeifError& error) {
        Fail(error.what());
    }
}

void HeifFile::Fail(const std::string& problem) const {
    throw HeifError(m_path + ": " + problem);
}

std::string HeifFile::ProblemOf(const HeifError& error) const {
    const std::string message = error.what();
    const std::string prefix = m_path + ": ";
    // rfind with position 0 matches only at the very start, so a path quoted later in the message
    // is left alone.
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

const HeifItem& HeifFile::Item(ItemId id) const {
    const auto item = m_model.items.find(id);
    if (item == m_model.items.end()) {
        Fail("item " + std::to_string(id) + " does not exist");
    }
    return item->second;
}

const std::vector<ItemId>& HeifFile::References(ItemId from, const std::string& type) const {
    // The result is a reference, so the empty case needs a vector that outlives the call. A
    // non-empty result points into the model and must not be used after this HeifFile is gone.
    static const std::vector<ItemId> none;
    for (const HeifReference& reference : m_model.references) {
        if (reference.from == from && reference.type == type) {
            return reference.to;
        }
    }
    return none;
}

std::vector<uint8_t> HeifFile::ReadItemData(ItemId id) const {
    const uint64_t size = Item(id).dataSize;
    // The limit is checked before the vector is allocated, so an oversized item fails without
    // claiming its memory.
    if (size > m_limits.maxMetadataBytes) {
        Fail("item " + std::to_string(id) + " holds " + std::to_string(size) + " bytes, more than " +
             LimitText(m_limits, &HeifLimits::maxMetadataBytes) + " for an item read whole");
    }
    std::vector<uint8_t> data(static_cast<std::size_t>(size));
    CopyItemData(id, data.data());
    return data;
}

void HeifFile::CopyItemData(ItemId id, uint8_t* out) const {
    const HeifItem& item = Item(id);
    if (!item.location) {
        Fail("item " + std::to_string(id) + " has no data ('iloc' does not locate it)");
    }
    // The extents were checked against their source when the file was opened.
    for (const HeifExtent& extent : item.location->extents) {
        const std::size_t length = static_cast<std::size_t>(extent.length);
        // Method 0 offsets address the file's bytes; the others index the 'idat' payload kept in
        // the model.
        if (item.location->constructionMethod == 0) {
            m_bytes.CopyOut(extent.offset, out, length);
        } else {
            std::memcpy(out, m_model.idat.data() + extent.offset, length);
        }
        out += length;
    }
}

namespace {

// Top-level boxes walked looking for 'meta' before the whole file is taken instead.
constexpr int kMostBoxesBeforeMeta = 1000;

uint64_t BigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

}  // namespace

std::vector<Files::FileBytes::Range> HeifHeadRanges(const Files::FileBytes::ReadAt& read, uint64_t fileSize) {
    std::vector<Files::FileBytes::Range> ranges;
    uint64_t at = 0;
    // `at` cannot pass fileSize, since a box larger than what remains ends the walk; the unsigned
    // subtraction therefore does not wrap.
    for (int boxes = 0; boxes < kMostBoxesBeforeMeta && fileSize - at >= 8; ++boxes) {
        uint8_t header[16];
        const std::size_t got = read(at, header, sizeof header);
        uint64_t size = BigEndian(header, 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            // A size of 1 means the real size follows in eight more bytes. If those could not be
            // read, 0 makes the check below end the walk.
            size = got == sizeof header ? BigEndian(header + 8, 8) : 0;
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at;  // to the end of the file
        }
        // Refusing a size below the header's also guarantees that each step moves forward.
        if (got < 8 || size < headerSize || size > fileSize - at) {
            break;
        }
        // With an 'ftyp' of 24 bytes, an 'mdat' of 1000 and a 'meta' of 500, the ranges are {0,
        // 24}, {24, 8} and {1024, 500}.
        const bool describes =
            std::memcmp(header + 4, "ftyp", 4) == 0 || std::memcmp(header + 4, "meta", 4) == 0;
        // Of other boxes ('mdat' first of all) the parser reads the header alone.
        ranges.push_back({at, describes ? size : headerSize});
        if (std::memcmp(header + 4, "meta", 4) == 0) {
            return ranges;
        }
        at += size;
    }
    // Reached when no 'meta' turned up or a header made no sense; the ranges gathered so far are
    // discarded.
    return {{0, fileSize}};
}

Files::FileBytes ReadHeifHead(const std::string& path, uint64_t maxBytes) {
    return Files::FileBytes::Head(path, maxBytes, HeifHeadRanges);
}

Files::FileBytes ReadHeifBytes(int descriptor, const std::string& name, uint64_t maxBytes) {
    return Files::FileBytes(descriptor, name, maxBytes, [&](const uint8_t* bytes, std::size_t size) {
        // A box's type follows its four-byte size, hence offset 4. The size test has to come
        // first, or memcmp could read past a short input.
        if (size < 8 || std::memcmp(bytes + 4, "ftyp", 4) != 0) {
            throw HeifError(name + (size == 0 ? ": holds nothing, not a HEIF file"
                                              : ": not a HEIF file (it does not begin with an 'ftyp' box)"));
        }
    });
}

}  // namespace Tessellix::Heif
