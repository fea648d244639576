// The items of a HEIF file being written and how they are laid out (ISO/IEC 23008-12 over
// ISO/IEC 14496-12): 'ftyp', then 'meta' with 'hdlr' (pict), 'pitm', 'iinf' ('infe' version 2),
// 'iref', 'iprp' ('ipco' and 'ipma'), 'iloc' (version 1) and 'idat', then 'mdat'; the boxes that list
// items are those the editor writes too.
//
// Properties are stored once however many items use them (equal bytes, one property). Item data
// lies in 'mdat' one item after the other, or in 'idat' for small descriptors (construction
// method 1). Offsets and lengths take 4 bytes, 8 when the file outgrows 4 GiB. Item ids are 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Heif/ByteWriter.h"
#include "App/Heif/ItemBoxWriter.h"

namespace Tessellix::Encode {

class HeifItemTable {
public:
    // Adds an item and returns its id (1 onwards). `type` is four characters.
    uint32_t AddItem(const std::string& type, std::vector<uint8_t> data, bool inIdat, bool hidden,
                     const std::string& contentType = "");
    // A property box (whole, with its header); returns its index for Associate.
    std::size_t AddProperty(std::vector<uint8_t> box);
    // Associates properties with an item in the given order; essential ones must be understood.
    void Associate(uint32_t item, std::size_t property, bool essential);
    void Reference(const std::string& type, uint32_t from, const std::vector<uint32_t>& to);
    // An entity group of items; its id (above every item's) is given when the file is built.
    void Group(const std::string& type, const std::vector<uint32_t>& items);
    void SetPrimary(uint32_t item) { m_primary = item; }
    void SetBrands(const std::string& major, const std::vector<std::string>& compatible);

    std::size_t ItemCount() const { return m_items.size(); }

    // The whole file. Throws std::invalid_argument for more items than 16-bit ids can name, or a
    // table without a primary item.
    std::vector<uint8_t> Build() const;

private:
    std::vector<Heif::ItemToWrite> m_items;
    std::vector<std::vector<uint8_t>> m_properties;
    std::vector<Heif::HeifReference> m_references;
    std::vector<Heif::EntityGroup> m_groups;
    uint32_t m_primary = 0;
    std::string m_major = "heic";
    std::vector<std::string> m_compatible = {"mif1", "heic"};
};

}  // namespace Tessellix::Encode
