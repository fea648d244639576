// The boxes of 'meta' that list items and say where their data is ('iinf', 'iref', 'ipma', 'iloc',
// 'idat'), and a whole file around them, for everything that writes HEIF: the encoder and the
// lossless editor. Item data lies in 'mdat' one item after the other (or in 'idat'); offsets and
// lengths take 4 bytes, 8 when the file outgrows 4 GiB; ids take 16 bits, 32 when one needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "App/Heif/ByteWriter.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

// One item of a file being written, with its data.
struct ItemToWrite {
    ItemId id = 0;
    std::vector<uint8_t> infe;  // the whole 'infe' box
    bool located = false;       // has an 'iloc' entry
    // 0: the data goes to 'mdat'; 1: to 'idat'.
    uint8_t constructionMethod = 0;
    std::vector<uint8_t> data;
    bool hasAssociations = false;  // listed in 'ipma' (even with no property)
    std::vector<HeifPropertyAssociation> associations;
};

// An 'infe' box of version 2 (3 for an id above 16 bits) without protection or name; a "mime"
// item carries `contentType`.
std::vector<uint8_t> InfeBox(ItemId id, const std::string& type, bool hidden, const std::string& contentType);

struct ItemFieldWidths {
    bool wideIds = false;  // some item id needs 32 bits
    int offsetBytes = 4;   // of the 'iloc' offsets and lengths
};

// 'hdlr' of an image file ("pict") and 'pitm'.
void WritePictHandler(ByteWriter& out);
void WritePitm(ByteWriter& out, ItemId primary, const ItemFieldWidths& widths);
void WriteIinf(ByteWriter& out, const std::vector<ItemToWrite>& items);
// Nothing when there are no references.
void WriteIref(ByteWriter& out, const std::vector<HeifReference>& references, const ItemFieldWidths& widths);
// Indices take 7 bits unless one needs 15.
void WriteIpma(ByteWriter& out, const std::vector<ItemToWrite>& items, const ItemFieldWidths& widths);
// 'iloc' version 1 (2 for 32-bit ids): no base offsets, one extent an item with data. `mdatStart`
// is where the first item's data in 'mdat' lies in the file.
void WriteIloc(ByteWriter& out, const std::vector<ItemToWrite>& items, const ItemFieldWidths& widths,
               uint64_t mdatStart);
void WriteIdat(ByteWriter& out, const std::vector<ItemToWrite>& items);
bool HasIdatData(const std::vector<ItemToWrite>& items);

// A group of entities ('altr': alternatives, the preferred first) of a 'grpl' box.
struct EntityGroup {
    std::string type;
    uint32_t id = 0;  // distinct from every item id
    std::vector<ItemId> entities;
};

// A whole 'meta' box of a new file: 'hdlr' (pict), 'pitm', 'iinf', 'iref', 'iprp' ('ipco' holding
// `properties`, whole boxes, and 'ipma'), 'grpl' when there are groups, 'iloc' and, when an item
// lies there, 'idat'.
void WriteImageMeta(ByteWriter& out, ItemId primary, const std::vector<ItemToWrite>& items,
                    const std::vector<HeifReference>& references,
                    const std::vector<std::vector<uint8_t>>& properties, const ItemFieldWidths& widths,
                    uint64_t mdatStart, const std::vector<EntityGroup>& groups = {});

// The parts of a file around its items.
struct ItemFileParts {
    std::vector<uint8_t> ftyp;  // the whole box
    // Writes the whole 'meta' box; its size may not depend on `mdatStart`'s value.
    std::function<void(ByteWriter& out, const ItemFieldWidths& widths, uint64_t mdatStart)> writeMeta;
    // Whole boxes between 'meta' and 'mdat'.
    std::vector<std::vector<uint8_t>> between;
};

// 'ftyp', 'meta', the boxes between, then one 'mdat' with the data of every located item that
// lies there, in item order. Throws std::length_error for a 'meta' box above 4 GiB.
std::vector<uint8_t> WriteItemFile(const ItemFileParts& parts, const std::vector<ItemToWrite>& items,
                                   const std::vector<HeifReference>& references);

}  // namespace Tessellix::Heif
