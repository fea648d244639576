#include "App/Heif/HeifFile.h"

#include <cstring>
#include <utility>

#include "App/Heif/HeifParser.h"

namespace Tessellix::Heif {

HeifFile::HeifFile(const std::string& path, const HeifLimits& limits)
    : HeifFile(Files::FileBytes(path, limits.maxInputBytes), path, limits) {}

HeifFile::HeifFile(Files::FileBytes bytes, const std::string& name, const HeifLimits& limits)
    : m_path(name), m_limits(limits), m_bytes(std::move(bytes)) {
    try {
        m_model = ParseHeif(m_bytes.Data(), m_bytes.Size(), m_limits);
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
    const uint8_t* source = item.location->constructionMethod == 0 ? m_bytes.Data() : m_model.idat.data();
    for (const HeifExtent& extent : item.location->extents) {
        std::memcpy(out, source + extent.offset, static_cast<std::size_t>(extent.length));
        out += extent.length;
    }
}

Files::FileBytes ReadHeifBytes(int descriptor, const std::string& name, uint64_t maxBytes) {
    return Files::FileBytes(descriptor, name, maxBytes, [&](const uint8_t* bytes, std::size_t size) {
        if (size < 8 || std::memcmp(bytes + 4, "ftyp", 4) != 0) {
            throw HeifError(name + (size == 0 ? ": holds nothing, not a HEIF file"
                                              : ": not a HEIF file (it does not begin with an 'ftyp' box)"));
        }
    });
}

}  // namespace Tessellix::Heif
