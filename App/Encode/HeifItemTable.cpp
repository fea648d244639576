#include "App/Encode/HeifItemTable.h"

#include <algorithm>
#include <stdexcept>

#include "App/Heif/ByteWriter.h"

namespace Tessellix::Encode {
namespace {

constexpr uint32_t kMaxItems = 0xffff;  // 16-bit ids; 0 names no item

}  // namespace

uint32_t HeifItemTable::AddItem(const std::string& type, std::vector<uint8_t> data, bool inIdat, bool hidden,
                                const std::string& contentType) {
    if (type.size() != 4) {
        throw std::invalid_argument("an item type has four characters, not '" + type + "'");
    }
    if (m_items.size() >= kMaxItems) {
        throw std::invalid_argument("a file of more than " + std::to_string(kMaxItems) + " items");
    }
    Item item;
    item.id = static_cast<uint32_t>(m_items.size() + 1);
    item.type = type;
    item.contentType = contentType;
    item.hidden = hidden;
    item.inIdat = inIdat;
    item.data = std::move(data);
    m_items.push_back(std::move(item));
    return m_items.back().id;
}

std::size_t HeifItemTable::AddProperty(std::vector<uint8_t> box) {
    const auto found = std::find(m_properties.begin(), m_properties.end(), box);
    if (found != m_properties.end()) {
        return static_cast<std::size_t>(found - m_properties.begin());
    }
    m_properties.push_back(std::move(box));
    return m_properties.size() - 1;
}

void HeifItemTable::Associate(uint32_t item, std::size_t property, bool essential) {
    if (item == 0 || item > m_items.size() || property >= m_properties.size()) {
        throw std::logic_error("association of an unknown item or property");
    }
    m_items[item - 1].properties.emplace_back(property, essential);
}

void HeifItemTable::Reference(const std::string& type, uint32_t from, const std::vector<uint32_t>& to) {
    if (to.empty() || to.size() > 0xffff) {
        throw std::invalid_argument("a reference needs 1 to 65535 targets");
    }
    m_references.push_back(Ref{type, from, to});
}

void HeifItemTable::SetBrands(const std::string& major, const std::vector<std::string>& compatible) {
    m_major = major;
    m_compatible = compatible;
}

void HeifItemTable::WriteMeta(Heif::ByteWriter& out, uint64_t mdatPayload, int fieldBytes) const {
    const std::size_t meta = out.BeginFullBox("meta", 0, 0);

    const std::size_t hdlr = out.BeginFullBox("hdlr", 0, 0);
    out.U32(0);
    out.FourCC("pict");
    out.U32(0);
    out.U32(0);
    out.U32(0);
    out.CString("");
    out.EndBox(hdlr);

    const std::size_t pitm = out.BeginFullBox("pitm", 0, 0);
    out.U16(m_primary);
    out.EndBox(pitm);

    const std::size_t iinf = out.BeginFullBox("iinf", 0, 0);
    out.U16(static_cast<uint32_t>(m_items.size()));
    for (const Item& item : m_items) {
        const std::size_t infe = out.BeginFullBox("infe", 2, item.hidden ? 1 : 0);
        out.U16(item.id);
        out.U16(0);
        out.FourCC(item.type.c_str());
        out.CString("");
        if (item.type == "mime") {
            out.CString(item.contentType);
        }
        out.EndBox(infe);
    }
    out.EndBox(iinf);

    if (!m_references.empty()) {
        const std::size_t iref = out.BeginFullBox("iref", 0, 0);
        for (const Ref& reference : m_references) {
            const std::size_t box = out.BeginBox(reference.type.c_str());
            out.U16(reference.from);
            out.U16(static_cast<uint32_t>(reference.to.size()));
            for (uint32_t to : reference.to) {
                out.U16(to);
            }
            out.EndBox(box);
        }
        out.EndBox(iref);
    }

    const std::size_t iprp = out.BeginBox("iprp");
    const std::size_t ipco = out.BeginBox("ipco");
    for (const std::vector<uint8_t>& property : m_properties) {
        out.Bytes(property);
    }
    out.EndBox(ipco);
    // Indices take 7 bits unless there are more properties than that holds (flags bit 0: 15 bits).
    const bool wide = m_properties.size() >= 0x7f;
    std::size_t associated = 0;
    for (const Item& item : m_items) {
        associated += item.properties.empty() ? 0 : 1;
    }
    const std::size_t ipma = out.BeginFullBox("ipma", 0, wide ? 1 : 0);
    out.U32(static_cast<uint32_t>(associated));
    for (const Item& item : m_items) {
        if (item.properties.empty()) {
            continue;
        }
        if (item.properties.size() > 0xff) {
            throw std::invalid_argument("an item with more than 255 properties");
        }
        out.U16(item.id);
        out.U8(static_cast<uint32_t>(item.properties.size()));
        for (const auto& property : item.properties) {
            const uint32_t index = static_cast<uint32_t>(property.first + 1);
            if (wide) {
                out.U16((property.second ? 0x8000 : 0) | index);
            } else {
                out.U8((property.second ? 0x80 : 0) | index);
            }
        }
    }
    out.EndBox(ipma);
    out.EndBox(iprp);

    const std::size_t iloc = out.BeginFullBox("iloc", 1, 0);
    out.U8(static_cast<uint32_t>(fieldBytes << 4 | fieldBytes));  // offset_size, length_size
    out.U8(0);                                                    // base_offset_size, index_size
    out.U16(static_cast<uint32_t>(m_items.size()));
    uint64_t offset = mdatPayload;
    uint64_t idatOffset = 0;
    for (const Item& item : m_items) {
        out.U16(item.id);
        out.U16(item.inIdat ? 1 : 0);  // construction_method 1: idat, 0: file offset
        out.U16(0);
        out.U16(1);
        out.Unsigned(item.inIdat ? idatOffset : offset, fieldBytes);
        out.Unsigned(item.data.size(), fieldBytes);
        (item.inIdat ? idatOffset : offset) += item.data.size();
    }
    out.EndBox(iloc);

    if (idatOffset != 0) {
        const std::size_t idat = out.BeginBox("idat");
        for (const Item& item : m_items) {
            if (item.inIdat) {
                out.Bytes(item.data);
            }
        }
        out.EndBox(idat);
    }

    out.EndBox(meta);
}

std::vector<uint8_t> HeifItemTable::Build() const {
    if (m_primary == 0 || m_primary > m_items.size()) {
        throw std::invalid_argument("a HEIF file needs a primary item");
    }
    uint64_t mdatBytes = 0;
    for (const Item& item : m_items) {
        if (!item.inIdat) {
            mdatBytes += item.data.size();
        }
    }
    // Sizes of ftyp and meta do not depend on the offsets' values, so a first pass measures them.
    const bool large = mdatBytes > 0xffffffffu - (1u << 24);
    const int fieldBytes = large ? 8 : 4;
    const uint64_t mdatHeader = large ? 16 : 8;
    const auto writeFtyp = [&](Heif::ByteWriter& out) {
        const std::size_t box = out.BeginBox("ftyp");
        out.FourCC(m_major.c_str());
        out.U32(0);
        for (const std::string& brand : m_compatible) {
            out.FourCC(brand.c_str());
        }
        out.EndBox(box);
    };
    Heif::ByteWriter measure;
    writeFtyp(measure);
    WriteMeta(measure, 0, fieldBytes);
    const uint64_t mdatPayload = measure.Size() + mdatHeader;

    Heif::ByteWriter out;
    writeFtyp(out);
    WriteMeta(out, mdatPayload, fieldBytes);
    if (large) {
        out.U32(1);
        out.FourCC("mdat");
        out.U64(mdatHeader + mdatBytes);
    } else {
        out.U32(static_cast<uint32_t>(mdatHeader + mdatBytes));
        out.FourCC("mdat");
    }
    for (const Item& item : m_items) {
        if (!item.inIdat) {
            out.Bytes(item.data);
        }
    }
    return out.Data();
}

}  // namespace Tessellix::Encode
