// An opened HEIF file: its bytes and the model its boxes describe. Item data is copied from the
// bytes on demand, through the extents that the parser has already checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Files/FileBytes.h"
#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

class HeifFile {
public:
    // Throws HeifError "<path>: <problem>" when the file cannot be read or its boxes are broken.
    explicit HeifFile(const std::string& path, const HeifLimits& limits = {});
    // Bytes read already (standard input, a buffer); `name` is what messages call them.
    HeifFile(Files::FileBytes bytes, const std::string& name, const HeifLimits& limits = {});

    const std::string& Path() const { return m_path; }
    const HeifFileModel& Model() const { return m_model; }
    const HeifLimits& Limits() const { return m_limits; }
    // The file as it was read: whole, or its head (ReadHeifHead).
    const Files::FileBytes& Bytes() const { return m_bytes; }

    // Throws for an id that is not in the file.
    const HeifItem& Item(ItemId id) const;
    // The targets of `from`'s reference of `type`, in stored order; empty when it has none.
    const std::vector<ItemId>& References(ItemId from, const std::string& type) const;

    // The item's bytes, its extents one after the other. Throws for an item without data, and for
    // one larger than the metadata limit (coded pictures go through CopyItemData).
    std::vector<uint8_t> ReadItemData(ItemId id) const;
    // Copies the item's bytes to `out`, which holds at least Item(id).dataSize bytes.
    void CopyItemData(ItemId id, uint8_t* out) const;

    // A HeifError whose message names the file.
    [[noreturn]] void Fail(const std::string& problem) const;
    // The problem of such a message, without the file's name in front.
    std::string ProblemOf(const HeifError& error) const;

private:
    std::string m_path;
    HeifLimits m_limits;
    Files::FileBytes m_bytes;
    HeifFileModel m_model;
};

// The boxes of the file at `path` that describe it (HeifHeadRanges), for a HeifFile
// that describes its images without reading their coded pictures: item data past them (the tiles,
// a grid's descriptor in 'mdat') is read from the file when it is asked for. Throws as HeifFile's
// constructor from a path does.
Files::FileBytes ReadHeifHead(const std::string& path, uint64_t maxBytes);
// The parts of a file that describe it: its top-level boxes up to and with 'meta', of each box
// but 'ftyp' and 'meta' its header alone ('mdat' comes first in some cameras' files). A file whose
// top-level boxes cannot be walked is taken whole, for the parser to say what is wrong with it.
std::vector<Files::FileBytes::Range> HeifHeadRanges(const Files::FileBytes::ReadAt& read, uint64_t fileSize);

// What `descriptor` reads, for a HeifFile: bytes that do not begin as every HEIF file does (its
// 'ftyp' box) are refused as soon as they are seen, and more than `maxBytes` fail, so an endless
// pipe of anything ends with a HeifError naming `name`.
Files::FileBytes ReadHeifBytes(int descriptor, const std::string& name, uint64_t maxBytes);

}  // namespace Tessellix::Heif
