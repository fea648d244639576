#include "App/Heif/HeifMetadata.h"

#include <algorithm>
#include <exception>

#include "App/Metadata/Exif.h"
#include "Proc/Errors/Exceptions.h"

namespace Tessellix::Heif {
namespace {

bool Describes(const HeifFile& file, ItemId metadata, ItemId image) {
    const std::vector<ItemId>& described = file.References(metadata, "cdsc");
    return std::find(described.begin(), described.end(), image) != described.end();
}

bool IsXmp(const HeifItem& item) {
    return item.type == "mime" && item.contentType == "application/rdf+xml";
}

// The item's bytes, or nothing with a warning when it cannot be read (the reader's limits bound the
// copy: 'iloc' may point many extents at the same bytes).
std::vector<uint8_t> ReadMetadataItem(const HeifFile& file, const HeifItem& item, const char* kind,
                                      std::vector<std::string>& warnings) {
    const std::string name = std::string(kind) + " item " + std::to_string(item.id);
    try {
        return file.ReadItemData(item.id);
    } catch (const std::exception& error) {
        warnings.push_back(name + " cannot be read (" + Quillo::Proc::MessageOf(error) + "); passed over");
        return {};
    }
}

Metadata::ImageMetadata ReadOwnMetadata(const HeifFile& file, ItemId image) {
    Metadata::ImageMetadata metadata;
    bool exifSeen = false;
    bool xmpSeen = false;
    for (const ItemId id : file.Model().itemOrder) {
        const HeifItem& item = file.Model().items.at(id);
        const bool exif = item.type == "Exif";
        const bool xmp = IsXmp(item);
        if ((!exif || exifSeen) && (!xmp || xmpSeen)) {
            continue;
        }
        if (!Describes(file, id, image)) {
            continue;
        }
        if (exif) {
            exifSeen = true;
            const std::vector<uint8_t> data = ReadMetadataItem(file, item, "Exif", metadata.warnings);
            if (data.empty()) {
                continue;
            }
            try {
                std::vector<uint8_t> tiff = Metadata::TiffFromHeifExifItem(data);
                // Read once here, so that a block the writers could not rewrite is passed over now.
                Metadata::SummarizeExif(tiff);
                metadata.exif = std::move(tiff);
            } catch (const Metadata::ExifError& error) {
                metadata.warnings.push_back("Exif item " + std::to_string(id) + ": " +
                                            Quillo::Proc::MessageOf(error) + "; passed over");
            }
        } else {
            xmpSeen = true;
            metadata.xmp = ReadMetadataItem(file, item, "XMP", metadata.warnings);
        }
    }
    return metadata;
}

}  // namespace

Metadata::ImageMetadata ReadHeifMetadata(const HeifFile& file, ItemId image) {
    Metadata::ImageMetadata metadata = ReadOwnMetadata(file, image);
    // One step only: 'thmb' references may run in a circle.
    const std::vector<ItemId>& master = file.References(image, "thmb");
    if (metadata.exif.empty() && metadata.xmp.empty() && metadata.warnings.empty() && !master.empty()) {
        return ReadOwnMetadata(file, master.front());
    }
    return metadata;
}

}  // namespace Tessellix::Heif
