/*
 * Serialises the boxes that describe items and assembles a whole file around them. WriteItemFile
 * settles the field widths once, runs the caller's writeMeta into a scratch writer to learn the
 * size of 'meta', then runs it again with the real position of the 'mdat' data. 'pitm', 'iref',
 * 'ipma' and 'iloc' take their versions and id sizes from those widths, so one ItemFieldWidths has
 * to serve them all. The order of `items` is just as binding: WriteIloc adds up offsets in that
 * order, and WriteIdat and WriteItemFile lay the bytes down in it.
 */
#include "App/Heif/ItemBoxWriter.h"

#include <algorithm>

namespace Tessellix::Heif {
namespace {

// The narrow field holds ids up to 65535 only, so `widths` must have been chosen with this id in
// view.
void WriteId(ByteWriter& out, ItemId id, const ItemFieldWidths& widths) {
    widths.wideIds ? out.U32(id) : out.U16(id);
}

// An item that is not located belongs to neither store, whatever its constructionMethod, so its
// data is not written.
bool InIdat(const ItemToWrite& item) {
    return item.located && item.constructionMethod == 1;
}

bool InMdat(const ItemToWrite& item) {
    return item.located && item.constructionMethod == 0;
}

// References are scanned as well as items, since one id above 65535 at either end of a reference
// widens the ids of the whole file. The total takes in the data of every item, wherever it goes,
// which can only err towards wider offsets. With the margin below, 8-byte offsets begin at a total
// of 4032 MiB.
ItemFieldWidths ChooseWidths(const std::vector<ItemToWrite>& items,
                             const std::vector<HeifReference>& references, uint64_t otherBytes) {
    ItemFieldWidths widths;
    uint64_t total = otherBytes;
    for (const ItemToWrite& item : items) {
        widths.wideIds = widths.wideIds || item.id > 0xffff;
        total += item.data.size();
    }
    for (const HeifReference& reference : references) {
        widths.wideIds =
            widths.wideIds || reference.from > 0xffff ||
            std::any_of(reference.to.begin(), reference.to.end(), [](ItemId id) { return id > 0xffff; });
    }
    // Metadata boxes are small next to 4 GiB; a generous margin covers them.
    widths.offsetBytes = total + (uint64_t{1} << 26) > 0xffffffffu ? 8 : 4;
    return widths;
}

}  // namespace

// The version follows this id alone and not the file's shared widths: 65535 gives version 2 with a
// 16-bit id, 65536 gives version 3 with a 32-bit one. Flag bit 0 marks the item as hidden.
std::vector<uint8_t> InfeBox(ItemId id, const std::string& type, bool hidden,
                             const std::string& contentType) {
    ByteWriter out;
    const std::size_t box = out.BeginFullBox("infe", id > 0xffff ? 3 : 2, hidden ? 1 : 0);
    id > 0xffff ? out.U32(id) : out.U16(id);
    out.U16(0);  // item_protection_index
    out.FourCC(type.c_str());
    out.CString("");  // item_name
    if (type == "mime") {
        out.CString(contentType);
    }
    out.EndBox(box);
    return out.Data();
}

void WritePictHandler(ByteWriter& out) {
    const std::size_t hdlr = out.BeginFullBox("hdlr", 0, 0);
    out.U32(0);  // pre_defined
    out.FourCC("pict");
    out.U32(0);  // reserved
    out.U32(0);
    out.U32(0);
    out.CString("");  // name
    out.EndBox(hdlr);
}

void WritePitm(ByteWriter& out, ItemId primary, const ItemFieldWidths& widths) {
    const std::size_t pitm = out.BeginFullBox("pitm", widths.wideIds ? 1 : 0, 0);
    WriteId(out, primary, widths);
    out.EndBox(pitm);
}

// The version depends here on the number of items, not on their ids: version 0 counts in 16 bits,
// version 1 in 32. Every item is listed, also one without data or an 'iloc' entry.
void WriteIinf(ByteWriter& out, const std::vector<ItemToWrite>& items) {
    const bool manyItems = items.size() > 0xffff;
    const std::size_t box = out.BeginFullBox("iinf", manyItems ? 1 : 0, 0);
    if (manyItems) {
        out.U32(uint32_t(items.size()));
    } else {
        out.U16(uint32_t(items.size()));
    }
    for (const ItemToWrite& item : items) {
        out.Bytes(item.infe);
    }
    out.EndBox(box);
}

void WriteIref(ByteWriter& out, const std::vector<HeifReference>& references, const ItemFieldWidths& widths) {
    if (references.empty()) {
        return;
    }
    const std::size_t box = out.BeginFullBox("iref", widths.wideIds ? 1 : 0, 0);
    for (const HeifReference& reference : references) {
        // Each reference is a box of its own whose type is the kind of reference; the version of
        // the enclosing 'iref' tells readers how wide its ids are.
        const std::size_t entry = out.BeginBox(reference.type.c_str());
        WriteId(out, reference.from, widths);
        out.U16(uint32_t(reference.to.size()));
        for (const ItemId to : reference.to) {
            WriteId(out, to, widths);
        }
        out.EndBox(entry);
    }
    out.EndBox(box);
}

void WriteIpma(ByteWriter& out, const std::vector<ItemToWrite>& items, const ItemFieldWidths& widths) {
    // The entry count and the index width stand ahead of the entries, so a first pass over the
    // items has to find both.
    bool wideIndices = false;
    uint32_t entries = 0;
    for (const ItemToWrite& item : items) {
        entries += item.hasAssociations ? 1 : 0;
        for (const HeifPropertyAssociation& association : item.associations) {
            // One index of 128 or more switches every entry of the box to 16 bits, because the
            // flag that announces the width covers the whole box.
            wideIndices = wideIndices || association.index > 0x7f;
        }
    }
    const std::size_t ipma = out.BeginFullBox("ipma", widths.wideIds ? 1 : 0, wideIndices ? 1 : 0);
    out.U32(entries);
    for (const ItemToWrite& item : items) {
        if (!item.hasAssociations) {
            continue;
        }
        WriteId(out, item.id, widths);
        out.U8(uint32_t(item.associations.size()));
        for (const HeifPropertyAssociation& association : item.associations) {
            if (wideIndices) {
                // The top bit says that a reader must understand the property. An essential index
                // 5 is written as 0x8005 here and as 0x85 in the narrow form.
                out.U16((association.essential ? 0x8000u : 0u) | association.index);
            } else {
                out.U8((association.essential ? 0x80u : 0u) | association.index);
            }
        }
    }
    out.EndBox(ipma);
}

void WriteIloc(ByteWriter& out, const std::vector<ItemToWrite>& items, const ItemFieldWidths& widths,
               uint64_t mdatStart) {
    // The two sizes share the byte after the box's version and flags, four bits each: 4-byte
    // offsets give 0x4400 for the 16-bit field, 8-byte ones 0x8800.
    const std::size_t box = out.BeginFullBox("iloc", widths.wideIds ? 2 : 1, 0);
    // offset_size and length_size; base_offset_size and index_size 0.
    out.U16(uint32_t(widths.offsetBytes) << 12 | uint32_t(widths.offsetBytes) << 8);
    uint32_t count = 0;
    for (const ItemToWrite& item : items) {
        count += item.located ? 1 : 0;
    }
    // Version 2 widens the item count together with the ids, so WriteId serves for both.
    WriteId(out, count, widths);
    // 'mdat' offsets count from the start of the file, 'idat' offsets from the start of that box's
    // content, so each store has its own running position. With `mdatStart` 1000 and two 'mdat'
    // items of 300 and 50 bytes, their extents start at 1000 and 1300.
    uint64_t mdatOffset = mdatStart, idatOffset = 0;
    for (const ItemToWrite& item : items) {
        if (!item.located) {
            continue;
        }
        WriteId(out, item.id, widths);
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

bool HasIdatData(const std::vector<ItemToWrite>& items) {
    return std::any_of(items.begin(), items.end(), InIdat);
}

void WriteIdat(ByteWriter& out, const std::vector<ItemToWrite>& items) {
    const std::size_t idat = out.BeginBox("idat");
    for (const ItemToWrite& item : items) {
        if (InIdat(item)) {
            out.Bytes(item.data);
        }
    }
    out.EndBox(idat);
}

void WriteImageMeta(ByteWriter& out, ItemId primary, const std::vector<ItemToWrite>& items,
                    const std::vector<HeifReference>& references,
                    const std::vector<std::vector<uint8_t>>& properties, const ItemFieldWidths& widths,
                    uint64_t mdatStart, const std::vector<EntityGroup>& groups) {
    const std::size_t meta = out.BeginFullBox("meta", 0, 0);
    WritePictHandler(out);
    WritePitm(out, primary, widths);
    WriteIinf(out, items);
    WriteIref(out, references, widths);
    const std::size_t iprp = out.BeginBox("iprp");
    const std::size_t ipco = out.BeginBox("ipco");
    // Associations name a property by its place in this list, counted from 1, so reordering
    // `properties` means renumbering them.
    for (const std::vector<uint8_t>& property : properties) {
        out.Bytes(property);
    }
    out.EndBox(ipco);
    WriteIpma(out, items, widths);
    out.EndBox(iprp);
    if (!groups.empty()) {
        const std::size_t grpl = out.BeginBox("grpl");
        for (const EntityGroup& group : groups) {
            const std::size_t box = out.BeginFullBox(group.type.c_str(), 0, 0);
            // Group and entity ids take 32 bits in this box, whatever `widths` says.
            out.U32(group.id);
            out.U32(static_cast<uint32_t>(group.entities.size()));
            for (const ItemId entity : group.entities) {
                out.U32(entity);
            }
            out.EndBox(box);
        }
        out.EndBox(grpl);
    }
    WriteIloc(out, items, widths, mdatStart);
    // 'idat' lies inside 'meta', so its data is part of the size that WriteItemFile measures
    // before it places 'mdat'.
    if (HasIdatData(items)) {
        WriteIdat(out, items);
    }
    out.EndBox(meta);
}

// The 'mdat' bytes come from `items` while parts.writeMeta describes them, so that callback has to
// list the same items in the same order, or the offsets point at other data.
std::vector<uint8_t> WriteItemFile(const ItemFileParts& parts, const std::vector<ItemToWrite>& items,
                                   const std::vector<HeifReference>& references) {
    uint64_t between = 0, mdatPayload = 0;
    for (const std::vector<uint8_t>& box : parts.between) {
        between += box.size();
    }
    for (const ItemToWrite& item : items) {
        mdatPayload += InMdat(item) ? item.data.size() : 0;
    }
    const ItemFieldWidths widths = ChooseWidths(items, references, parts.ftyp.size() + between);
    // The 32-bit box size includes its own 8-byte header: a payload of 4294967287 bytes still
    // fits, and one byte more takes the 16-byte header.
    const uint64_t mdatHeader = mdatPayload + 8 > 0xffffffffu ? 16 : 8;

    // The size of 'meta' does not depend on the offsets' values, so a first pass measures it.
    ByteWriter measure;
    parts.writeMeta(measure, widths, 0);
    // With an 'ftyp' of 24 bytes, a 'meta' of 400, nothing between and the short header, the data
    // starts at 432. Both passes must be given the same widths for this to hold.
    const uint64_t mdatStart = parts.ftyp.size() + measure.Size() + between + mdatHeader;

    ByteWriter out;
    out.Bytes(parts.ftyp);
    parts.writeMeta(out, widths, mdatStart);
    for (const std::vector<uint8_t>& box : parts.between) {
        out.Bytes(box);
    }
    if (mdatHeader == 16) {
        // A size of 1 tells readers that the real size follows the type as a 64-bit number.
        out.U32(1);
        out.FourCC("mdat");
        out.U64(mdatPayload + 16);
    } else {
        out.U32(uint32_t(mdatPayload + 8));
        out.FourCC("mdat");
    }
    for (const ItemToWrite& item : items) {
        if (InMdat(item)) {
            out.Bytes(item.data);
        }
    }
    return out.Data();
}

}  // namespace Tessellix::Heif
