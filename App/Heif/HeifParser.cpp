/*
 * Turns the boxes of a HEIF file into a HeifFileModel, or throws HeifError when the structure is
 * malformed, unsupported or over a limit. Parse walks the top-level boxes, and ReadMeta hands the
 * children of 'meta' to one reader method each, which fill the shared m_model. Facts that depend
 * on several boxes wait: item locations are parked in m_locations, and CheckModel attaches them
 * and verifies the references once the boxes are read. Counts are compared with the limits before
 * the loops they drive, and metadata bytes are added to a running total before they are copied.
 */
#include "App/Heif/HeifParser.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "App/Heif/BoxReader.h"
#include "App/Heif/HeifProperties.h"

namespace Tessellix::Heif {
namespace {

// Used for what is wrong with the file or an item as a whole; a fault in one box's layout goes
// through Fail of that box's reader instead.
[[noreturn]] void Refuse(const std::string& problem) {
    throw HeifError(problem);
}

std::string ItemText(ItemId id) {
    return "item " + std::to_string(id);
}

// Good for one parse: the model, the byte total and the parked locations build up in the members
// and are not reset.
class Parser {
public:
    // `fileSize` is the size of the whole file and may exceed the bytes later given to Parse; item
    // extents are checked against it.
    Parser(uint64_t fileSize, const HeifLimits& limits) : m_fileSize(fileSize), m_limits(limits) {}

    // `size` must reach 8 before the type is compared, since a box starts with a 4-byte size and
    // the type lies in bytes 4 to 7. Top-level boxes other than 'ftyp' and 'meta' are read past
    // without being looked into.
    HeifFileModel Parse(const uint8_t* data, std::size_t size) {
        // Another kind of file is said to be one, rather than read as boxes of nonsense.
        if (size < 8 || std::memcmp(data + 4, "ftyp", 4) != 0) {
            Refuse("not a HEIF file (it does not begin with an 'ftyp' box)");
        }
        BoxReader file(data, size, "", m_limits.maxBoxDepth);
        bool sawFtyp = false;
        bool sawMeta = false;
        while (!file.AtEnd()) {
            Box box = ReadBox(file);
            if (box.type == MakeFourCC("ftyp")) {
                if (sawFtyp) {
                    Refuse("more than one 'ftyp' box");
                }
                ReadFtyp(box.payload);
                // Judged at once, so that a file without a HEIF brand is refused before its 'meta'
                // box is read.
                RequireHeifBrand();
                sawFtyp = true;
            } else if (box.type == MakeFourCC("meta")) {
                // The first box is the 'ftyp' box (checked above).
                if (sawMeta) {
                    Refuse("more than one top-level 'meta' box");
                }
                ReadMeta(box.payload);
                sawMeta = true;
            }
        }
        if (!sawMeta) {
            Refuse("no 'meta' box: the file holds no images");
        }
        // Has to come after the loop: it needs the items, locations, references and 'idat'
        // together.
        CheckModel();
        // Moves the model out, which leaves the parser without one.
        return std::move(m_model);
    }

private:
    // What follows the major brand and minor version is a list of 4-byte brands up to the end of
    // the box. A payload of 16 bytes leaves 8, which is two compatible brands; one of 18 leaves 10
    // and is refused.
    void ReadFtyp(BoxReader& payload) {
        m_model.brands.major = FourCCToString(payload.ReadU32());
        m_model.brands.minorVersion = payload.ReadU32();
        if (payload.Remaining() % 4 != 0) {
            payload.Fail("compatible brands do not fill the box");
        }
        while (!payload.AtEnd()) {
            m_model.brands.compatible.push_back(FourCCToString(payload.ReadU32()));
        }
    }

    // One known brand is enough, whether major or compatible: a file of major brand "avif" passes
    // when it also lists "mif1". Otherwise the refusal shows all the brands found.
    void RequireHeifBrand() const {
        const HeifBrands& brands = m_model.brands;
        if (IsHeifBrand(brands.major) ||
            std::any_of(brands.compatible.begin(), brands.compatible.end(), IsHeifBrand)) {
            return;
        }
        std::string listed = brands.major;
        for (const std::string& brand : brands.compatible) {
            listed += ", " + brand;
        }
        Refuse("not a HEIF file (its 'ftyp' brands " + listed + " name no HEIF brand)");
    }

    // Dispatches the children through a table of member functions. They are read in file order,
    // and that matters for one pair: ReadIpma looks its items up at once, so 'iinf' has to precede
    // 'iprp'. Locations, references and the primary id are compared with the items later, in
    // CheckModel, so their boxes may come before 'iinf'.
    void ReadMeta(BoxReader& payload) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        if (header.version != 0) {
            payload.Fail("version " + std::to_string(header.version) + " is not supported");
        }
        // The children this reader understands, each at most once; the first four are required.
        using Reader = void (Parser::*)(BoxReader&);
        struct Child {
            uint32_t type;
            Reader read;
            bool required;
        };
        // A new child box needs a row here and a reader method; the duplicate and required checks
        // then cover it.
        static const Child children[] = {
            {MakeFourCC("hdlr"), &Parser::ReadHdlr, true},  {MakeFourCC("pitm"), &Parser::ReadPitm, true},
            {MakeFourCC("iinf"), &Parser::ReadIinf, true},  {MakeFourCC("iloc"), &Parser::ReadIloc, true},
            {MakeFourCC("iref"), &Parser::ReadIref, false}, {MakeFourCC("iprp"), &Parser::ReadIprp, false},
            {MakeFourCC("idat"), &Parser::ReadIdat, false},
        };
        std::set<uint32_t> seen;
        while (!payload.AtEnd()) {
            Box box = ReadBox(payload);
            const auto child = std::find_if(std::begin(children), std::end(children),
                                            [&](const Child& known) { return known.type == box.type; });
            if (child == std::end(children)) {
                // ReadBox has already moved past the box, so an unknown child is skipped whole.
                continue;
            }
            if (!seen.insert(box.type).second) {
                Refuse("more than one '" + FourCCToString(box.type) + "' box in 'meta'");
            }
            (this->*child->read)(box.payload);
        }
        // Runs after the loop, so a required box may stand anywhere in 'meta'.
        for (const Child& child : children) {
            if (child.required && seen.count(child.type) == 0) {
                Refuse("'meta' box has no '" + FourCCToString(child.type) + "' box");
            }
        }
    }

    // The size is charged to the metadata total before the copy, so an oversized 'idat' is refused
    // without allocating for it.
    void ReadIdat(BoxReader& payload) {
        AddMetadataBytes(payload.Remaining(), "'idat'");
        m_model.idat.assign(payload.Current(), payload.Current() + payload.Remaining());
    }

    // The fields after the handler type are not read, as nothing in the model needs them.
    void ReadHdlr(BoxReader& payload) {
        ReadFullBoxHeader(payload);
        payload.ReadU32();  // pre_defined
        m_model.handler = FourCCToString(payload.ReadU32());
        if (m_model.handler != "pict") {
            Refuse("handler '" + m_model.handler + "' is not an image handler ('pict')");
        }
    }

    // Version 0 stores a 16-bit id, later versions a 32-bit one. Whether the item exists is left
    // to CheckModel, since 'pitm' may come before 'iinf'.
    void ReadPitm(BoxReader& payload) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        m_model.primaryId = header.version == 0 ? payload.ReadU16() : payload.ReadU32();
    }

    // The count is 16 bits wide in version 0 and 32 bits in later ones, so it is held against the
    // item limit before the loop trusts it. The loop reads exactly that many boxes, and each must
    // be an 'infe'.
    void ReadIinf(BoxReader& payload) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        const uint32_t count = header.version == 0 ? payload.ReadU16() : payload.ReadU32();
        if (count > m_limits.maxItems) {
            Refuse("'iinf' lists " + std::to_string(count) + " items, more than " + ItemLimit());
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Marks the start of the box header: the bytes from here to the position after ReadBox
            // are the whole 'infe' box, which the item keeps as stored.
            const uint8_t* start = payload.Current();
            Box box = ReadBox(payload);
            if (box.type != MakeFourCC("infe")) {
                box.payload.Fail("unexpected box in 'iinf'");
            }
            ReadInfe(box.payload, std::vector<uint8_t>(start, payload.Current()));
        }
    }

    // Adds one item to the model. Versions 2 and 3 differ in the width of the item id, 16 against
    // 32 bits. Bit 0 of the flags marks the item as hidden.
    void ReadInfe(BoxReader& payload, std::vector<uint8_t> stored) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        if (header.version != 2 && header.version != 3) {
            payload.Fail("version " + std::to_string(header.version) + " is not supported (2 and 3 are)");
        }
        HeifItem item;
        item.id = header.version == 2 ? payload.ReadU16() : payload.ReadU32();
        item.hidden = (header.flags & 1u) != 0;
        payload.ReadU16();  // item_protection_index
        item.type = FourCCToString(payload.ReadU32());
        item.infeBox = std::move(stored);
        item.name = payload.ReadString(m_limits.maxStringLength);
        // The content type is read for "mime" items alone, and one whose box ends after the name
        // keeps an empty content type.
        if (item.type == "mime" && !payload.AtEnd()) {
            item.contentType = payload.ReadString(m_limits.maxStringLength);
        }
        // Copied out first, because `item` is moved from in the next statement while the id is
        // still needed for the message and the order list.
        const ItemId id = item.id;
        if (!m_model.items.emplace(id, std::move(item)).second) {
            Refuse(ItemText(id) + " is listed twice in 'iinf'");
        }
        m_model.itemOrder.push_back(id);
    }

    // Reads where the items' data lies, but does not touch the items: the box may come before
    // 'iinf', and extents in 'idat' can be checked only once that box is known. The results wait
    // in m_locations for CheckModel.
    void ReadIloc(BoxReader& payload) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        if (header.version > 2) {
            payload.Fail("version " + std::to_string(header.version) + " is not supported");
        }
        // Four 4-bit field widths in bytes, highest first. 0x4480 gives 4-byte offsets, 4-byte
        // lengths, 8-byte base offsets and no extent index.
        const uint16_t sizes = payload.ReadU16();
        const unsigned offsetSize = sizes >> 12;
        const unsigned lengthSize = (sizes >> 8) & 15u;
        const unsigned baseOffsetSize = (sizes >> 4) & 15u;
        // Version 0 has no extent index, so its lowest four bits are ignored rather than taken as
        // a width.
        const unsigned indexSize = header.version == 0 ? 0 : sizes & 15u;
        for (const unsigned width : {offsetSize, lengthSize, baseOffsetSize, indexSize}) {
            if (width != 0 && width != 4 && width != 8) {
                payload.Fail("field width of " + std::to_string(width) + " bytes");
            }
        }
        const uint32_t count = header.version < 2 ? payload.ReadU16() : payload.ReadU32();
        if (count > m_limits.maxItems) {
            Refuse("'iloc' locates " + std::to_string(count) + " items, more than " + ItemLimit());
        }
        for (uint32_t i = 0; i < count; ++i) {
            const ItemId id = header.version < 2 ? payload.ReadU16() : payload.ReadU32();
            HeifItemLocation location;
            if (header.version >= 1) {
                // The method is in the low 4 bits of the field. Version 0 lacks the field and
                // keeps method 0, an offset into the file.
                location.constructionMethod = payload.ReadU16() & 15u;
            }
            if (location.constructionMethod > 1) {
                Refuse(ItemText(id) + ": 'iloc' construction method " +
                       std::to_string(location.constructionMethod) + " is not supported");
            }
            if (payload.ReadU16() != 0) {
                Refuse(ItemText(id) + ": data in another file (data_reference_index) is not supported");
            }
            const uint64_t baseOffset = payload.ReadUInt(baseOffsetSize);
            const uint16_t extentCount = payload.ReadU16();
            if (extentCount > m_limits.maxExtentsPerItem) {
                Refuse(ItemText(id) + " has " + std::to_string(extentCount) +
                       " extents, more than the limit of " + std::to_string(m_limits.maxExtentsPerItem));
            }
            for (uint16_t e = 0; e < extentCount; ++e) {
                // The extent index is read and dropped, to bring the reader to the offset that
                // follows it.
                payload.ReadUInt(indexSize);
                const uint64_t offset = payload.ReadUInt(offsetSize);
                const uint64_t length = payload.ReadUInt(lengthSize);
                if (length == 0) {
                    Refuse(ItemText(id) + ": an extent of length 0 (the whole file) is not supported");
                }
                // Written as a subtraction so that the test itself cannot wrap. With a base offset
                // of UINT64_MAX - 10, an offset of 10 is accepted and 11 is refused.
                if (offset > UINT64_MAX - baseOffset) {
                    Refuse(ItemText(id) + ": extent offset overflows");
                }
                location.extents.push_back(HeifExtent{baseOffset + offset, length});
            }
            // Without this a second entry for the same item would replace the first in CheckModel.
            if (!m_located.insert(id).second) {
                Refuse(ItemText(id) + " is located twice in 'iloc'");
            }
            m_locations.emplace_back(id, std::move(location));
        }
    }

    // Each child box is one reference, and the box type is the reference type. Version 0 uses
    // 16-bit ids and version 1 32-bit ids, for the source and the targets alike. The ids are
    // compared with the items later, in CheckReferences.
    void ReadIref(BoxReader& payload) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        if (header.version > 1) {
            payload.Fail("version " + std::to_string(header.version) + " is not supported");
        }
        const unsigned idSize = header.version == 0 ? 2 : 4;
        while (!payload.AtEnd()) {
            Box box = ReadBox(payload);
            HeifReference reference;
            reference.type = FourCCToString(box.type);
            reference.from = static_cast<ItemId>(box.payload.ReadUInt(idSize));
            const uint16_t count = box.payload.ReadU16();
            // Each target names an item, so a longer list than the items allowed is no real file.
            if (count > m_limits.maxItems) {
                Refuse(ItemText(reference.from) + " has " + std::to_string(count) + " '" + reference.type +
                       "' references, more than " + ItemLimit());
            }
            for (uint16_t i = 0; i < count; ++i) {
                reference.to.push_back(static_cast<ItemId>(box.payload.ReadUInt(idSize)));
            }
            m_model.references.push_back(std::move(reference));
        }
    }

    // 'ipco' holds the shared properties and 'ipma' ties them to items by position. 'ipco' must
    // come first because ReadIpma resolves the positions at once. Several 'ipma' boxes are
    // accepted; `associated` is shared between them, so an item may be listed in one of them only.
    void ReadIprp(BoxReader& payload) {
        std::vector<ParsedProperty> properties;
        bool sawIpco = false;
        std::set<ItemId> associated;
        while (!payload.AtEnd()) {
            Box box = ReadBox(payload);
            if (box.type == MakeFourCC("ipco")) {
                if (sawIpco) {
                    Refuse("more than one 'ipco' box");
                }
                sawIpco = true;
                while (!box.payload.AtEnd()) {
                    if (properties.size() >= m_limits.maxProperties) {
                        Refuse("'ipco' holds more properties than the limit of " +
                               std::to_string(m_limits.maxProperties));
                    }
                    Box property = ReadBox(box.payload);
                    // Every child takes a place in the list, whatever its type, because the
                    // associations count positions; leaving one out would shift all later indices.
                    properties.push_back(ReadProperty(property.type, property.payload, m_limits));
                }
            } else if (box.type == MakeFourCC("ipma")) {
                if (!sawIpco) {
                    Refuse("'ipma' box before the 'ipco' box");
                }
                ReadIpma(box.payload, properties, associated);
            }
        }
    }

    // Stores the associations of each listed item as they are and applies the properties to the
    // item in the same order, which is the order its display transforms keep.
    void ReadIpma(BoxReader& payload, const std::vector<ParsedProperty>& properties,
                  std::set<ItemId>& associated) {
        const FullBoxHeader header = ReadFullBoxHeader(payload);
        // Version 1 widens the item ids and flag 1 the property indices; nothing else is defined, and
        // a reader guessing at another layout would attach the wrong properties.
        if (header.version > 1) {
            payload.Fail("version " + std::to_string(header.version) + " is not supported");
        }
        if ((header.flags & ~1u) != 0) {
            payload.Fail("flags " + std::to_string(header.flags) + " are not supported");
        }
        const uint32_t count = payload.ReadU32();
        if (count > m_limits.maxItems) {
            Refuse("'ipma' lists " + std::to_string(count) + " items, more than " + ItemLimit());
        }
        for (uint32_t i = 0; i < count; ++i) {
            const ItemId id = header.version < 1 ? payload.ReadU16() : payload.ReadU32();
            const uint8_t associations = payload.ReadU8();
            if (associations > m_limits.maxAssociationsPerItem) {
                Refuse(ItemText(id) + " has " + std::to_string(associations) +
                       " property associations, more than " +
                       LimitText(m_limits, &HeifLimits::maxAssociationsPerItem));
            }
            const auto item = m_model.items.find(id);
            if (item == m_model.items.end()) {
                Refuse("'ipma' associates properties with " + ItemText(id) + ", which does not exist");
            }
            if (!associated.insert(id).second) {
                Refuse(ItemText(id) + " is listed twice in 'ipma'");
            }
            // Created even for a count of 0, so an item listed without properties has an empty
            // list, while an unlisted one has none at all.
            std::vector<HeifPropertyAssociation>& stored = item->second.associations.emplace();
            for (uint8_t a = 0; a < associations; ++a) {
                const bool wide = (header.flags & 1u) != 0;
                const uint32_t value = wide ? payload.ReadU16() : payload.ReadU8();
                // The top bit is the essential flag and the rest is the index. In the narrow form
                // 0x83 is property 3, essential; the wide form of the same is 0x8003.
                const uint32_t index = wide ? (value & 0x7fffu) : (value & 0x7fu);
                stored.push_back(
                    HeifPropertyAssociation{uint16_t(index), (value & (wide ? 0x8000u : 0x80u)) != 0});
                // Index 0 stands for no property: the association is kept for writers, but there
                // is nothing to apply, and `index - 1` below would wrap.
                if (index == 0) {
                    continue;
                }
                // Indices start at 1, so one equal to the number of properties is the last valid
                // one.
                if (index > properties.size()) {
                    Refuse(ItemText(id) + " is associated with property " + std::to_string(index) +
                           ", but 'ipco' holds " + std::to_string(properties.size()));
                }
                // Every association copies the property, so a shared large one is counted each time.
                AddMetadataBytes(HeldBytes(properties[index - 1]), "the properties of " + ItemText(id));
                ApplyProperty(properties[index - 1], item->second.properties);
            }
        }
    }

    // Cross-box checks that need the whole 'meta' box.
    void CheckModel() {
        if (m_model.items.count(m_model.primaryId) == 0) {
            Refuse("the primary item (" + ItemText(m_model.primaryId) + ") does not exist");
        }
        // An item that 'iloc' does not list is left without a location and with a data size of 0.
        for (auto& [id, location] : m_locations) {
            const auto item = m_model.items.find(id);
            if (item == m_model.items.end()) {
                Refuse("'iloc' locates " + ItemText(id) + ", which does not exist");
            }
            // Uses the size of the whole file, not of the buffer, so that a parse of the file's
            // head accepts item data lying beyond the bytes at hand.
            const uint64_t sourceSize = location.constructionMethod == 0 ? m_fileSize : m_model.idat.size();
            const char* source = location.constructionMethod == 0 ? "the file" : "'idat'";
            uint64_t total = 0;
            for (const HeifExtent& extent : location.extents) {
                // The offset is tested first so that the subtraction cannot wrap. With a source of
                // 1000 bytes and an offset of 900, a length of 100 fits and 101 is refused.
                if (extent.offset > sourceSize || extent.length > sourceSize - extent.offset) {
                    Refuse(ItemText(id) + ": extent of " + std::to_string(extent.length) +
                           " bytes at offset " + std::to_string(extent.offset) + " reaches past the end of " +
                           source + " (" + std::to_string(sourceSize) + " bytes)");
                }
                total += extent.length;  // bounded by the extent count times the source size
            }
            // Overlapping extents could make a small file claim any amount of item data.
            if (total > sourceSize) {
                Refuse(ItemText(id) + ": its extents add up to " + std::to_string(total) +
                       " bytes, more than " + source + " holds");
            }
            item->second.dataSize = total;
            item->second.location = std::move(location);
        }
        CheckReferences();
    }

    // Verifies that both ends of every reference exist, that no item refers to itself and that an
    // item has at most one box of each reference type. CheckDerivationCycles relies on the last
    // rule, as it keeps one source list per item.
    void CheckReferences() {
        std::set<std::pair<std::string, ItemId>> seen;
        for (const HeifReference& reference : m_model.references) {
            if (m_model.items.count(reference.from) == 0) {
                Refuse("'" + reference.type + "' reference from " + ItemText(reference.from) +
                       ", which does not exist");
            }
            if (!seen.emplace(reference.type, reference.from).second) {
                Refuse(ItemText(reference.from) + " has more than one '" + reference.type +
                       "' reference box");
            }
            for (const ItemId to : reference.to) {
                if (m_model.items.count(to) == 0) {
                    Refuse("'" + reference.type + "' reference from " + ItemText(reference.from) + " to " +
                           ItemText(to) + ", which does not exist");
                }
                if (to == reference.from) {
                    Refuse("'" + reference.type + "' reference from " + ItemText(to) + " to itself");
                }
            }
        }
        CheckDerivationCycles();
    }

    // A derived image ('dimg') must not be built, directly or through others, from itself.
    void CheckDerivationCycles() {
        // Points into m_model.references, which must not change while the search runs.
        std::map<ItemId, const std::vector<ItemId>*> derivedFrom;
        for (const HeifReference& reference : m_model.references) {
            if (reference.type == "dimg") {
                derivedFrom[reference.from] = &reference.to;
            }
        }
        // Shared by the searches from all starting items, so an image finished in one is not
        // walked again in the next.
        std::map<ItemId, int> state;  // 1: on the current path, 2: finished
        for (const auto& entry : derivedFrom) {
            VisitDerivation(entry.first, derivedFrom, state);
        }
    }

    // The path holds the items being followed, each with the position of its next source. An item
    // is finished when its sources are used up or when it is not derived at all. For 1 from 2, 2
    // from 3 and 3 from 1, the search reaches 1 again while its state is still 1, and refuses.
    static void VisitDerivation(ItemId id, const std::map<ItemId, const std::vector<ItemId>*>& derivedFrom,
                                std::map<ItemId, int>& state) {
        // Iterative depth-first search: a crafted chain must not exhaust the stack.
        std::vector<std::pair<ItemId, std::size_t>> path{{id, 0}};
        if (state[id] != 0) {
            return;
        }
        state[id] = 1;
        while (!path.empty()) {
            // Both names refer into the last path entry, so they must not be used after the path
            // grows or shrinks; `next` is advanced before a source is pushed.
            auto& [current, next] = path.back();
            const auto sources = derivedFrom.find(current);
            if (sources == derivedFrom.end() || next >= sources->second->size()) {
                state[current] = 2;
                path.pop_back();
                continue;
            }
            const ItemId source = (*sources->second)[next++];
            if (state[source] == 1) {
                Refuse("'dimg' references form a cycle through " + ItemText(source));
            }
            // A finished source is passed over without complaint: two grids may share a tile,
            // which is no cycle.
            if (state[source] == 0) {
                state[source] = 1;
                path.emplace_back(source, 0);
            }
        }
    }

    std::string ItemLimit() const { return LimitText(m_limits, &HeifLimits::maxItems); }

    // Callers charge the bytes before copying them. The total never exceeds the limit, so the
    // subtraction cannot wrap: with a limit of 100 and 90 taken, 10 more are accepted and 11
    // refused.
    void AddMetadataBytes(uint64_t bytes, const std::string& what) {
        if (bytes > m_limits.maxMetadataBytes - m_metadataBytes) {
            Refuse("item properties and metadata take more than " +
                   LimitText(m_limits, &HeifLimits::maxMetadataBytes) + ", reached at " + what);
        }
        m_metadataBytes += bytes;
    }

    uint64_t m_fileSize;
    // Held by reference, so the caller's limits must outlive the parser.
    const HeifLimits& m_limits;
    uint64_t m_metadataBytes = 0;
    HeifFileModel m_model;
    // Ids already seen in 'iloc', to find duplicates without searching m_locations.
    std::set<ItemId> m_located;
    std::vector<std::pair<ItemId, HeifItemLocation>> m_locations;
};

}  // namespace

// The buffer is the whole file, so its size also bounds the item extents.
HeifFileModel ParseHeif(const uint8_t* data, std::size_t size, const HeifLimits& limits) {
    return Parser(size, limits).Parse(data, size);
}

// For a caller holding just the beginning of a file: boxes are read from the `size` bytes given,
// while file extents are checked against `fileSize`. An accepted extent may therefore lie outside
// `data`.
HeifFileModel ParseHeifHead(const uint8_t* data, std::size_t size, uint64_t fileSize,
                            const HeifLimits& limits) {
    return Parser(fileSize, limits).Parse(data, size);
}

// Compares the exact four characters, case included. RequireHeifBrand applies it to the major and
// the compatible brands alike.
bool IsHeifBrand(const std::string& brand) {
    static const std::set<std::string> heifBrands = {"mif1", "mif2", "msf1", "heic", "heix", "heim",
                                                     "heis", "hevc", "hevx", "hevm", "hevs"};
    return heifBrands.count(brand) != 0;
}

}  // namespace Tessellix::Heif
