#include "App/Edit/HeifLayout.h"

#include <algorithm>
#include <string>

#include "App/Heif/BoxReader.h"
#include "App/Heif/ByteWriter.h"

namespace Tessellix::Edit {
namespace {

using Heif::Box;
using Heif::BoxReader;
using Heif::HeifError;
using Heif::MakeFourCC;

StoredBox Stored(const Box& box, const uint8_t* parentStart) {
    // The payload reader starts after the header; the header starts at the box's offset.
    const uint8_t* begin = parentStart + box.offset;
    const uint8_t* end = box.payload.Current() + box.payload.Remaining();
    return StoredBox{box.type, std::vector<uint8_t>(begin, end)};
}

StoredBox Placeholder(uint32_t type) {
    return StoredBox{type, {}};
}

bool Rebuilt(uint32_t type) {
    return type == MakeFourCC("iinf") || type == MakeFourCC("iloc") || type == MakeFourCC("iref") ||
           type == MakeFourCC("iprp") || type == MakeFourCC("idat");
}

void ReadIinf(BoxReader payload, std::vector<std::vector<uint8_t>>& infes) {
    const Heif::FullBoxHeader header = Heif::ReadFullBoxHeader(payload);
    const uint32_t count = header.version == 0 ? payload.ReadU16() : payload.ReadU32();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* base = payload.Current() - payload.Position();
        Box box = Heif::ReadBox(payload);
        infes.push_back(Stored(box, base).bytes);
    }
}

void ReadIpma(BoxReader payload, std::map<Heif::ItemId, std::vector<PropertyAssociation>>& entries,
              std::vector<Heif::ItemId>& order) {
    const Heif::FullBoxHeader header = Heif::ReadFullBoxHeader(payload);
    const uint32_t count = payload.ReadU32();
    const bool wide = (header.flags & 1u) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Heif::ItemId id = header.version < 1 ? payload.ReadU16() : payload.ReadU32();
        const uint8_t associations = payload.ReadU8();
        std::vector<PropertyAssociation>& list = entries[id];
        order.push_back(id);
        for (uint8_t a = 0; a < associations; ++a) {
            const uint32_t value = wide ? payload.ReadU16() : payload.ReadU8();
            const uint32_t essentialBit = wide ? 0x8000u : 0x80u;
            list.push_back(
                PropertyAssociation{uint16_t(value & (essentialBit - 1)), (value & essentialBit) != 0});
        }
    }
}

}  // namespace

LayoutItem* HeifLayout::FindItem(Heif::ItemId id) {
    for (LayoutItem& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

HeifLayout ReadHeifLayout(const Heif::HeifFile& file, const uint8_t* data, std::size_t size) {
    const Heif::HeifFileModel& model = file.Model();
    HeifLayout layout;
    std::vector<std::vector<uint8_t>> infes;
    std::map<Heif::ItemId, std::vector<PropertyAssociation>> associations;
    std::vector<Heif::ItemId> associationOrder;

    BoxReader top(data, size, "");
    while (!top.AtEnd()) {
        Box box = Heif::ReadBox(top);
        if (box.type == MakeFourCC("ftyp")) {
            layout.ftyp = Stored(box, data);
        } else if (box.type == MakeFourCC("meta")) {
            const uint8_t* metaStart = box.payload.Current();
            BoxReader& meta = box.payload;
            layout.metaVersionAndFlags = meta.ReadU32();
            while (!meta.AtEnd()) {
                Box child = Heif::ReadBox(meta);
                if (!Rebuilt(child.type)) {
                    layout.metaChildren.push_back(Stored(child, metaStart));
                    continue;
                }
                layout.metaChildren.push_back(Placeholder(child.type));
                if (child.type == MakeFourCC("iinf")) {
                    ReadIinf(child.payload, infes);
                } else if (child.type == MakeFourCC("iprp")) {
                    const uint8_t* iprpStart = child.payload.Current();
                    while (!child.payload.AtEnd()) {
                        Box part = Heif::ReadBox(child.payload);
                        if (part.type == MakeFourCC("ipco")) {
                            const uint8_t* ipcoStart = part.payload.Current();
                            while (!part.payload.AtEnd()) {
                                layout.properties.push_back(Stored(Heif::ReadBox(part.payload), ipcoStart));
                            }
                        } else if (part.type == MakeFourCC("ipma")) {
                            ReadIpma(part.payload, associations, associationOrder);
                        } else {
                            layout.iprpOthers.push_back(Stored(part, iprpStart));
                        }
                    }
                }
            }
        } else if (box.type == MakeFourCC("moov")) {
            throw HeifError(file.Path() +
                            ": the file holds an image sequence ('moov'), which cannot be edited losslessly");
        } else if (box.type != MakeFourCC("mdat") && box.type != MakeFourCC("free") &&
                   box.type != MakeFourCC("skip")) {
            layout.otherTopLevel.push_back(Stored(box, data));
        }
    }
    if (infes.size() != model.itemOrder.size()) {
        throw HeifError(file.Path() + ": 'iinf' could not be read again");
    }
    // Items may share stored bytes, so the copies are bounded as a whole: by the file itself, plus
    // what the reader lets metadata take.
    uint64_t copied = 0;
    for (std::size_t i = 0; i < infes.size(); ++i) {
        const Heif::HeifItem& source = model.items.at(model.itemOrder[i]);
        LayoutItem item;
        item.id = source.id;
        item.infe = std::move(infes[i]);
        if (source.location) {
            item.located = true;
            item.constructionMethod = source.location->constructionMethod;
            if (source.dataSize != 0) {
                copied += source.dataSize;
                if (copied > size + file.Limits().maxMetadataBytes) {
                    throw HeifError(file.Path() + ": the items' data adds up to " + std::to_string(copied) +
                                    " bytes or more, far more than the file holds");
                }
                item.data.resize(static_cast<std::size_t>(source.dataSize));
                file.CopyItemData(source.id, item.data.data());
            }
        }
        const auto found = associations.find(source.id);
        if (found != associations.end()) {
            item.hasAssociations = true;
            item.associations = found->second;
        }
        layout.items.push_back(std::move(item));
    }
    layout.references = model.references;
    return layout;
}

namespace {

struct Widths {
    bool wideIds = false;  // some item id needs 32 bits
    int offsetBytes = 4;
};

void WriteIinf(Heif::ByteWriter& out, const HeifLayout& layout) {
    const bool manyItems = layout.items.size() > 0xffff;
    const std::size_t box = out.BeginFullBox("iinf", manyItems ? 1 : 0, 0);
    if (manyItems) {
        out.U32(uint32_t(layout.items.size()));
    } else {
        out.U16(uint32_t(layout.items.size()));
    }
    for (const LayoutItem& item : layout.items) {
        out.Bytes(item.infe);
    }
    out.EndBox(box);
}

void WriteIref(Heif::ByteWriter& out, const HeifLayout& layout, const Widths& widths) {
    if (layout.references.empty()) {
        return;
    }
    const std::size_t box = out.BeginFullBox("iref", widths.wideIds ? 1 : 0, 0);
    for (const Heif::HeifReference& reference : layout.references) {
        const std::size_t entry = out.BeginBox(reference.type.c_str());
        widths.wideIds ? out.U32(reference.from) : out.U16(reference.from);
        out.U16(uint32_t(reference.to.size()));
        for (const Heif::ItemId to : reference.to) {
            widths.wideIds ? out.U32(to) : out.U16(to);
        }
        out.EndBox(entry);
    }
    out.EndBox(box);
}

void WriteIprp(Heif::ByteWriter& out, const HeifLayout& layout, const Widths& widths) {
    const std::size_t iprp = out.BeginBox("iprp");
    const std::size_t ipco = out.BeginBox("ipco");
    for (const StoredBox& property : layout.properties) {
        out.Bytes(property.bytes);
    }
    out.EndBox(ipco);
    bool wideIndices = false;
    uint32_t entries = 0;
    for (const LayoutItem& item : layout.items) {
        entries += item.hasAssociations ? 1 : 0;
        for (const PropertyAssociation& association : item.associations) {
            wideIndices = wideIndices || association.index > 0x7f;
        }
    }
    const std::size_t ipma = out.BeginFullBox("ipma", widths.wideIds ? 1 : 0, wideIndices ? 1 : 0);
    out.U32(entries);
    for (const LayoutItem& item : layout.items) {
        if (!item.hasAssociations) {
            continue;
        }
        widths.wideIds ? out.U32(item.id) : out.U16(item.id);
        out.U8(uint32_t(item.associations.size()));
        for (const PropertyAssociation& association : item.associations) {
            if (wideIndices) {
                out.U16((association.essential ? 0x8000u : 0u) | association.index);
            } else {
                out.U8((association.essential ? 0x80u : 0u) | association.index);
            }
        }
    }
    out.EndBox(ipma);
    for (const StoredBox& other : layout.iprpOthers) {
        out.Bytes(other.bytes);
    }
    out.EndBox(iprp);
}

// 'iloc' version 1 (2 for 32-bit ids): no base offsets, one extent an item. `mdatStart` is where
// the first item's data lies in the new file.
void WriteIloc(Heif::ByteWriter& out, const HeifLayout& layout, const Widths& widths, uint64_t mdatStart) {
    const std::size_t box = out.BeginFullBox("iloc", widths.wideIds ? 2 : 1, 0);
    out.U16(uint32_t(widths.offsetBytes) << 12 | uint32_t(widths.offsetBytes) << 8);
    uint32_t count = 0;
    for (const LayoutItem& item : layout.items) {
        count += item.located ? 1 : 0;
    }
    widths.wideIds ? out.U32(count) : out.U16(count);
    uint64_t mdatOffset = mdatStart, idatOffset = 0;
    for (const LayoutItem& item : layout.items) {
        if (!item.located) {
            continue;
        }
        widths.wideIds ? out.U32(item.id) : out.U16(item.id);
        out.U16(item.constructionMethod);
        out.U16(0);  // data_reference_index: this file
        out.U16(item.data.empty() ? 0 : 1);
        if (!item.data.empty()) {
            uint64_t& offset = item.constructionMethod == 0 ? mdatOffset : idatOffset;
            out.Unsigned(offset, widths.offsetBytes);
            out.Unsigned(item.data.size(), widths.offsetBytes);
            offset += item.data.size();
        }
    }
    out.EndBox(box);
}

std::vector<uint8_t> WriteMeta(const HeifLayout& layout, const Widths& widths, uint64_t mdatStart) {
    Heif::ByteWriter out;
    const std::size_t meta = out.BeginBox("meta");
    out.U32(layout.metaVersionAndFlags);
    bool wroteIref = false, wroteIdat = false;
    for (const StoredBox& child : layout.metaChildren) {
        if (!child.bytes.empty() || !Rebuilt(child.type)) {
            out.Bytes(child.bytes);
        } else if (child.type == MakeFourCC("iinf")) {
            WriteIinf(out, layout);
        } else if (child.type == MakeFourCC("iref")) {
            WriteIref(out, layout, widths);
            wroteIref = true;
        } else if (child.type == MakeFourCC("iprp")) {
            WriteIprp(out, layout, widths);
        } else if (child.type == MakeFourCC("iloc")) {
            WriteIloc(out, layout, widths, mdatStart);
        } else if (child.type == MakeFourCC("idat")) {
            const std::size_t idat = out.BeginBox("idat");
            for (const LayoutItem& item : layout.items) {
                if (item.located && item.constructionMethod == 1) {
                    out.Bytes(item.data);
                }
            }
            out.EndBox(idat);
            wroteIdat = true;
        }
    }
    // References or 'idat' data that an edit added to a file that had none.
    if (!wroteIref) {
        WriteIref(out, layout, widths);
    }
    if (!wroteIdat && std::any_of(layout.items.begin(), layout.items.end(), [](const LayoutItem& item) {
            return item.located && item.constructionMethod == 1;
        })) {
        throw HeifError("item data in 'idat' without an 'idat' box");
    }
    out.EndBox(meta);
    return out.Data();
}

}  // namespace

std::vector<uint8_t> WriteHeifLayout(const HeifLayout& layout) {
    Widths widths;
    uint64_t mdatPayload = 0, total = layout.ftyp.bytes.size();
    for (const LayoutItem& item : layout.items) {
        widths.wideIds = widths.wideIds || item.id > 0xffff;
        total += item.data.size();
        if (item.constructionMethod == 0) {
            mdatPayload += item.data.size();
        }
    }
    for (const Heif::HeifReference& reference : layout.references) {
        widths.wideIds = widths.wideIds || reference.from > 0xffff ||
                         std::any_of(reference.to.begin(), reference.to.end(),
                                     [](Heif::ItemId id) { return id > 0xffff; });
    }
    for (const StoredBox& box : layout.otherTopLevel) {
        total += box.bytes.size();
    }
    // Metadata boxes are small next to 4 GiB; a generous margin covers them.
    const bool large = total + (uint64_t{1} << 26) > 0xffffffffu;
    widths.offsetBytes = large ? 8 : 4;
    const std::size_t mdatHeader = mdatPayload + 8 > 0xffffffffu ? 16 : 8;

    const std::size_t metaSize = WriteMeta(layout, widths, 0).size();
    uint64_t mdatStart = layout.ftyp.bytes.size() + metaSize + mdatHeader;
    for (const StoredBox& box : layout.otherTopLevel) {
        mdatStart += box.bytes.size();
    }
    const std::vector<uint8_t> meta = WriteMeta(layout, widths, mdatStart);

    Heif::ByteWriter out;
    out.Bytes(layout.ftyp.bytes);
    out.Bytes(meta);
    for (const StoredBox& box : layout.otherTopLevel) {
        out.Bytes(box.bytes);
    }
    if (mdatHeader == 16) {
        out.U32(1);
        out.FourCC("mdat");
        out.U64(mdatPayload + 16);
    } else {
        out.U32(uint32_t(mdatPayload + 8));
        out.FourCC("mdat");
    }
    for (const LayoutItem& item : layout.items) {
        if (item.located && item.constructionMethod == 0) {
            out.Bytes(item.data);
        }
    }
    return out.Data();
}

}  // namespace Tessellix::Edit
