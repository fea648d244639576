// A HEIF file as boxes to carry over: what a lossless edit rewrites (item information, locations,
// references, property associations, item data) is held as values, everything else as the bytes it
// was stored as. Reading checks only what the rewrite relies on; the file has already been read and
// checked by the HEIF reader before it gets here.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifModel.h"
#include "App/Heif/ItemBoxWriter.h"

namespace Tessellix::Edit {

// A whole box, header included, as stored.
struct StoredBox {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

using PropertyAssociation = Heif::HeifPropertyAssociation;
// One item of the rewritten file. Its data is a copy of the stored bytes (or replaced bytes).
using LayoutItem = Heif::ItemToWrite;

struct HeifLayout {
    StoredBox ftyp;
    uint32_t metaVersionAndFlags = 0;
    // The children of 'meta' in stored order. Those that the rewrite builds anew ('iinf', 'iloc',
    // 'iref', 'iprp', 'idat') stand here as place holders with no bytes.
    std::vector<StoredBox> metaChildren;
    // Children of 'iprp' other than 'ipco' and 'ipma', as stored.
    std::vector<StoredBox> iprpOthers;
    std::vector<StoredBox> properties;  // the children of 'ipco', in order
    std::vector<LayoutItem> items;      // in 'iinf' order
    std::vector<Heif::HeifReference> references;
    // Top-level boxes other than 'ftyp', 'meta', 'mdat', 'free' and 'skip', kept in order.
    std::vector<StoredBox> otherTopLevel;

    LayoutItem* FindItem(Heif::ItemId id);
};

// Splits `data`, the bytes of `file`, which the HEIF reader has accepted. Throws HeifError
// for what cannot be carried over losslessly (an image sequence's 'moov', whose sample offsets
// would point into the old layout).
HeifLayout ReadHeifLayout(const Heif::HeifFile& file, const uint8_t* data, std::size_t size);

// The file again: 'ftyp', 'meta', the other top-level boxes, then one 'mdat' with every item's
// data in item order (offsets and lengths of 4 bytes, 8 when the file outgrows 4 GiB).
std::vector<uint8_t> WriteHeifLayout(const HeifLayout& layout);

}  // namespace Tessellix::Edit
