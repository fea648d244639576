/*
 * Takes a HEIF file apart into boxes kept as raw bytes and items held as values, and puts such a
 * layout together again. Reading walks the boxes for everything that is carried over, then fills
 * items and references from the model the HEIF reader has already built. Writing replays the
 * children of 'meta' in their stored order and builds a new box wherever a placeholder stands.
 * Both halves share one rule: a box with no bytes and a type that Rebuilt() names is a
 * placeholder.
 */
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

// `parentStart` must be the byte that the box's offset counts from: the start of the file for a
// top-level box, the start of the parent's payload for a child. Any other base would copy the
// wrong bytes. The end is the read position plus what remains, so it does not matter how much of
// the payload has been read.
StoredBox Stored(const Box& box, const uint8_t* parentStart) {
    // The payload reader starts after the header; the header starts at the box's offset.
    const uint8_t* begin = parentStart + box.offset;
    const uint8_t* end = box.payload.Current() + box.payload.Remaining();
    return StoredBox{box.type, std::vector<uint8_t>(begin, end)};
}

StoredBox Placeholder(uint32_t type) {
    return StoredBox{type, {}};
}

// 'iprp' is listed although its properties keep their bytes, because the 'ipma' inside it is
// written anew. Reader and writer both ask this function, so a type added here also needs a branch
// in WriteMeta, or its box would vanish from the output.
bool Rebuilt(uint32_t type) {
    return type == MakeFourCC("iinf") || type == MakeFourCC("iloc") || type == MakeFourCC("iref") ||
           type == MakeFourCC("iprp") || type == MakeFourCC("idat");
}

}  // namespace

// The pointer leads into `items`, so adding or removing items can invalidate it. An unknown id
// gives null.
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

    BoxReader top(data, size, "");
    while (!top.AtEnd()) {
        Box box = Heif::ReadBox(top);
        if (box.type == MakeFourCC("ftyp")) {
            layout.ftyp = Stored(box, data);
        } else if (box.type == MakeFourCC("meta")) {
            // Taken before the version and flags are read, because the children's offsets count
            // from the first byte of the payload.
            const uint8_t* metaStart = box.payload.Current();
            BoxReader& meta = box.payload;
            layout.metaVersionAndFlags = meta.ReadU32();
            while (!meta.AtEnd()) {
                Box child = Heif::ReadBox(meta);
                if (!Rebuilt(child.type)) {
                    layout.metaChildren.push_back(Stored(child, metaStart));
                    continue;
                }
                // Marks the place of the box among its siblings, so that the rewritten file keeps
                // the order of 'meta'.
                layout.metaChildren.push_back(Placeholder(child.type));
                // Items, their locations and associations come from the reader's model.
                if (child.type == MakeFourCC("iprp")) {
                    const uint8_t* iprpStart = child.payload.Current();
                    while (!child.payload.AtEnd()) {
                        Box part = Heif::ReadBox(child.payload);
                        if (part.type == MakeFourCC("ipco")) {
                            const uint8_t* ipcoStart = part.payload.Current();
                            while (!part.payload.AtEnd()) {
                                // Every child is kept, in order: associations name a property by
                                // its position in 'ipco', so leaving one out would shift the
                                // meaning of all later indices.
                                layout.properties.push_back(Stored(Heif::ReadBox(part.payload), ipcoStart));
                            }
                        } else if (part.type != MakeFourCC("ipma")) {
                            // 'ipma' is left out here, since WriteIprp builds it from the items'
                            // associations.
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
            // 'mdat' is not carried over because the items' data is copied one by one below;
            // 'free' and 'skip' are only padding.
            layout.otherTopLevel.push_back(Stored(box, data));
        }
    }
    // Items may share stored bytes, so the copies are bounded as a whole: by the file itself, plus
    // what the reader lets metadata take.
    uint64_t copied = 0;
    for (const Heif::ItemId id : model.itemOrder) {
        const Heif::HeifItem& source = model.items.at(id);
        LayoutItem item;
        item.id = source.id;
        item.infe = source.infeBox;
        if (source.location) {
            // Set for an item of length zero too: it has a location but no data, unlike an item
            // that has no location at all.
            item.located = true;
            item.constructionMethod = source.location->constructionMethod;
            if (source.dataSize != 0) {
                copied += source.dataSize;
                // Checked before the allocation below. Ten items that share one stored megabyte
                // count as ten megabytes, so a small file cannot ask for unbounded memory.
                if (copied > size + file.Limits().maxMetadataBytes) {
                    throw HeifError(file.Path() + ": the items' data adds up to " + std::to_string(copied) +
                                    " bytes or more, far more than the file holds");
                }
                item.data.resize(static_cast<std::size_t>(source.dataSize));
                file.CopyItemData(source.id, item.data.data());
            }
        }
        // Keeps an item without associations apart from one whose list is empty.
        if (source.associations) {
            item.hasAssociations = true;
            item.associations = *source.associations;
        }
        layout.items.push_back(std::move(item));
    }
    layout.references = model.references;
    return layout;
}

namespace {

// 'ipco' is closed before 'ipma' begins, so the two are siblings inside 'iprp'. Other children
// follow them, wherever they stood in the stored file.
void WriteIprp(Heif::ByteWriter& out, const HeifLayout& layout, const Heif::ItemFieldWidths& widths) {
    const std::size_t iprp = out.BeginBox("iprp");
    const std::size_t ipco = out.BeginBox("ipco");
    for (const StoredBox& property : layout.properties) {
        out.Bytes(property.bytes);
    }
    out.EndBox(ipco);
    Heif::WriteIpma(out, layout.items, widths);
    for (const StoredBox& other : layout.iprpOthers) {
        out.Bytes(other.bytes);
    }
    out.EndBox(iprp);
}

// The children of 'meta' in their stored order, those that list items built anew.
void WriteMeta(Heif::ByteWriter& out, const HeifLayout& layout, const Heif::ItemFieldWidths& widths,
               uint64_t mdatStart) {
    const std::size_t meta = out.BeginBox("meta");
    out.U32(layout.metaVersionAndFlags);
    bool wroteIref = false, wroteIdat = false;
    for (const StoredBox& child : layout.metaChildren) {
        // Copies stored boxes as they are; what falls through to the branches below is a
        // placeholder.
        if (!child.bytes.empty() || !Rebuilt(child.type)) {
            out.Bytes(child.bytes);
        } else if (child.type == MakeFourCC("iinf")) {
            Heif::WriteIinf(out, layout.items);
        } else if (child.type == MakeFourCC("iref")) {
            Heif::WriteIref(out, layout.references, widths);
            wroteIref = true;
        } else if (child.type == MakeFourCC("iprp")) {
            WriteIprp(out, layout, widths);
        } else if (child.type == MakeFourCC("iloc")) {
            // The only box here that needs `mdatStart`, as it says where each item's data lies.
            Heif::WriteIloc(out, layout.items, widths, mdatStart);
        } else if (child.type == MakeFourCC("idat")) {
            Heif::WriteIdat(out, layout.items);
            wroteIdat = true;
        }
    }
    // References that an edit added to a file that had none.
    if (!wroteIref) {
        Heif::WriteIref(out, layout.references, widths);
    }
    // Unlike 'iref', a missing 'idat' is not added: writing on would leave items located in a box
    // that does not exist.
    if (!wroteIdat && Heif::HasIdatData(layout.items)) {
        throw HeifError("item data in 'idat' without an 'idat' box");
    }
    out.EndBox(meta);
}

}  // namespace

std::vector<uint8_t> WriteHeifLayout(const HeifLayout& layout) {
    Heif::ItemFileParts parts;
    parts.ftyp = layout.ftyp.bytes;
    // WriteItemFile supplies the field widths and the start of 'mdat', so they are not worked out
    // here. The callback holds `layout` by reference, which is enough because `parts` does not
    // outlive this call.
    parts.writeMeta = [&](Heif::ByteWriter& out, const Heif::ItemFieldWidths& widths, uint64_t mdatStart) {
        WriteMeta(out, layout, widths, mdatStart);
    };
    for (const StoredBox& box : layout.otherTopLevel) {
        parts.between.push_back(box.bytes);
    }
    return Heif::WriteItemFile(parts, layout.items, layout.references);
}

}  // namespace Tessellix::Edit
