/*
 * Collects items, properties, references and groups in memory, then serializes them as one HEIF
 * file. Items come first, as Associate accepts only ids and property indexes already handed out;
 * Build needs a primary item and writes 'ftyp' itself, leaving the rest to the item file writer.
 * An item's id is its position plus one, so items must never be removed or reordered.
 */
#include "App/Encode/HeifItemTable.h"

#include <algorithm>
#include <stdexcept>

#include "App/Heif/ByteWriter.h"

namespace Tessellix::Encode {
namespace {

constexpr uint32_t kMaxItems = 0xffff;          // 16-bit ids; 0 names no item
constexpr std::size_t kMaxProperties = 0x7fff;  // the widest 'ipma' index

}  // namespace

uint32_t HeifItemTable::AddItem(const std::string& type, std::vector<uint8_t> data, bool inIdat, bool hidden,
                                const std::string& contentType) {
    if (type.size() != 4) {
        throw std::invalid_argument("an item type has four characters, not '" + type + "'");
    }
    // With 65535 items stored the next id would be 65536, which 16 bits cannot hold.
    if (m_items.size() >= kMaxItems) {
        throw std::invalid_argument("a file of more than " + std::to_string(kMaxItems) + " items");
    }
    Heif::ItemToWrite item;
    item.id = static_cast<uint32_t>(m_items.size() + 1);
    item.infe = Heif::InfeBox(item.id, type, hidden, contentType);
    item.located = true;
    item.constructionMethod = inIdat ? 1 : 0;
    item.data = std::move(data);
    m_items.push_back(std::move(item));
    return m_items.back().id;
}

// A linear search over whole boxes finds an equal one, so a property shared by a thousand tiles is
// stored once and its first index is returned again.
std::size_t HeifItemTable::AddProperty(std::vector<uint8_t> box) {
    const auto found = std::find(m_properties.begin(), m_properties.end(), box);
    if (found != m_properties.end()) {
        return static_cast<std::size_t>(found - m_properties.begin());
    }
    if (m_properties.size() >= kMaxProperties) {
        throw std::invalid_argument("more than " + std::to_string(kMaxProperties) + " properties");
    }
    m_properties.push_back(std::move(box));
    return m_properties.size() - 1;
}

// Indexes are zero-based here but one-based in 'ipma', where 0 means no property, hence the plus
// one below. The limit of 255 comes from the 8-bit association count per item.
void HeifItemTable::Associate(uint32_t item, std::size_t property, bool essential) {
    if (item == 0 || item > m_items.size() || property >= m_properties.size()) {
        throw std::logic_error("association of an unknown item or property");
    }
    Heif::ItemToWrite& entry = m_items[item - 1];
    if (entry.associations.size() >= 0xff) {
        throw std::invalid_argument("an item with more than 255 properties");
    }
    entry.hasAssociations = true;
    entry.associations.push_back(
        Heif::HeifPropertyAssociation{static_cast<uint16_t>(property + 1), essential});
}

void HeifItemTable::Reference(const std::string& type, uint32_t from, const std::vector<uint32_t>& to) {
    // The target count is a 16-bit field in 'iref'.
    if (to.empty() || to.size() > 0xffff) {
        throw std::invalid_argument("a reference needs 1 to 65535 targets");
    }
    m_references.push_back(Heif::HeifReference{type, from, to});
}

void HeifItemTable::Group(const std::string& type, const std::vector<uint32_t>& items) {
    if (type.size() != 4 || items.empty()) {
        throw std::invalid_argument("an entity group has a type of four characters and an item");
    }
    // The id 0 is a placeholder that Build replaces in its own copy of the groups.
    m_groups.push_back(Heif::EntityGroup{type, 0, items});
}

void HeifItemTable::SetBrands(const std::string& major, const std::vector<std::string>& compatible) {
    m_major = major;
    m_compatible = compatible;
}

std::vector<uint8_t> HeifItemTable::Build() const {
    if (m_primary == 0 || m_primary > m_items.size()) {
        throw std::invalid_argument("a HEIF file needs a primary item");
    }
    Heif::ByteWriter ftyp;
    const std::size_t box = ftyp.BeginBox("ftyp");
    ftyp.FourCC(m_major.c_str());
    ftyp.U32(0);
    for (const std::string& brand : m_compatible) {
        ftyp.FourCC(brand.c_str());
    }
    ftyp.EndBox(box);

    Heif::ItemFileParts parts;
    parts.ftyp = ftyp.Data();
    // Group ids share the items' id space: above every 16-bit item id, so that an editor that adds
    // items after the last one never takes a group's id.
    std::vector<Heif::EntityGroup> groups = m_groups;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        // The first group gets 65536, the next 65537, and so on.
        groups[index].id = static_cast<uint32_t>(kMaxItems + 1 + index);
    }
    // The 'meta' box is written through a callback because the field widths and the start of
    // 'mdat' are supplied by the file writer. The callback reads this table's members through
    // `this`, so the table must outlive the call.
    parts.writeMeta = [this, groups](Heif::ByteWriter& out, const Heif::ItemFieldWidths& widths,
                                     uint64_t mdatStart) {
        Heif::WriteImageMeta(out, m_primary, m_items, m_references, m_properties, widths, mdatStart, groups);
    };
    return Heif::WriteItemFile(parts, m_items, m_references);
}

}  // namespace Tessellix::Encode
