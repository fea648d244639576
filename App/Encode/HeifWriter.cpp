/*
 * Assembles coded pictures into a complete HEIF file in memory and writes it atomically. Each
 * BuildHeifFile call makes its own HeifItemTable and Brands; AddTopLevelImage adds the picture
 * first, since gain map, alpha, thumbnails and metadata refer to its item id. All coded images
 * pass through AddImage, which validates them, shares their properties and reports them to Brands.
 * The brands are set only after the last image, because one image can change what the file may
 * claim. Bad content throws before any output file is opened.
 */
#include "App/Encode/HeifWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "App/Encode/HeifItemTable.h"
#include "App/Files/AtomicFile.h"
#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/Heif/ByteWriter.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Encode {
namespace {

using Heif::ByteWriter;

// A grid of 256 by 256 passes this limit, but its 65536 tiles are more than the item table has ids
// for, so AddItem throws.
constexpr uint32_t kMaxGridSide = 256;  // rows_minus_one and columns_minus_one are 8 bits
constexpr char kHevcAlphaUrn[] = "urn:mpeg:hevc:2015:auxid:1";
constexpr char kAv1AlphaUrn[] = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";

// The coded item's type and its configuration property's.
const char* ItemType(Codec codec) {
    return codec == Codec::Av1 ? "av01" : "hvc1";
}
const char* RecordBox(Codec codec) {
    return codec == Codec::Av1 ? "av1C" : "hvcC";
}

// Runs before AddImage touches the table. Later code relies on it: GridDescriptor subtracts one
// from rows and columns, and a single image reads tiles[0] without a check of its own.
void Validate(const GridImage& image) {
    if (image.width == 0 || image.height == 0 || image.tileWidth == 0 || image.tileHeight == 0) {
        throw std::invalid_argument("a grid image needs a picture and tile size above 0");
    }
    if (image.columns == 0 || image.rows == 0 || image.columns > kMaxGridSide || image.rows > kMaxGridSide) {
        throw std::invalid_argument("a HEIF grid has 1 to 256 rows and columns, not " +
                                    std::to_string(image.columns) + "x" + std::to_string(image.rows));
    }
    // The tiles must cover the picture with no column or row wholly outside it. For a width of
    // 1000 and tiles of 512, two columns fit (1024 covers it, 512 does not); one column is too
    // few, and with three the first two would already cover it. The products are taken in 64 bits
    // so that large tile sizes cannot wrap.
    if (static_cast<uint64_t>(image.columns) * image.tileWidth < image.width ||
        static_cast<uint64_t>(image.rows) * image.tileHeight < image.height ||
        static_cast<uint64_t>(image.columns - 1) * image.tileWidth >= image.width ||
        static_cast<uint64_t>(image.rows - 1) * image.tileHeight >= image.height) {
        throw std::invalid_argument("the tiles do not fit the picture");
    }
    // A single image is stored without a grid item, so there is nothing to crop a larger coded
    // tile to the picture's size.
    if (image.single && (image.columns != 1 || image.rows != 1 || image.tileWidth != image.width ||
                         image.tileHeight != image.height)) {
        throw std::invalid_argument("a single coded image is one tile of the picture's size");
    }
    // Tiles carry no position of their own; their order in the vector becomes the order of the
    // 'dimg' reference, which a HEIF grid reads row by row from the top left.
    if (image.tiles.size() != static_cast<std::size_t>(image.columns) * image.rows) {
        throw std::invalid_argument("a grid of " + std::to_string(image.columns) + "x" +
                                    std::to_string(image.rows) + " needs as many tiles, not " +
                                    std::to_string(image.tiles.size()));
    }
    for (const Heif::HeifTransform& transform : image.transforms) {
        // Turns are stored in 'irot' as a number of quarter turns, so other angles have no
        // encoding.
        if ((transform.kind == Heif::HeifTransform::Turn && transform.rotation % 90 != 0) ||
            (transform.kind == Heif::HeifTransform::Mirror && transform.mirrorAxis != 0 &&
             transform.mirrorAxis != 1)) {
            throw std::invalid_argument(
                "a rotation must be a multiple of 90 degrees and a mirror axis 0 or 1");
        }
    }
    if (image.record.empty() || (image.channels != 1 && image.channels != 3)) {
        throw std::invalid_argument(std::string("a grid image needs an ") + RecordBox(image.codec) +
                                    " record and 1 or 3 channels");
    }
    for (const std::vector<uint8_t>& tile : image.tiles) {
        if (tile.empty()) {
            throw std::invalid_argument("a tile without coded data");
        }
    }
}

// Builds the data of a 'grid' item. The flag after the version selects the width of both size
// fields: a picture of 65535 by 100 uses 16 bits for each, one of 65536 by 100 uses 32 bits for
// each. Rows and columns are stored less one, so 256 fits a byte as 255.
std::vector<uint8_t> GridDescriptor(const GridImage& image) {
    const bool wide = image.width > 0xffff || image.height > 0xffff;
    ByteWriter out;
    out.U8(0);  // version
    out.U8(wide ? 1 : 0);
    out.U8(image.rows - 1);
    out.U8(image.columns - 1);
    if (wide) {
        out.U32(image.width);
        out.U32(image.height);
    } else {
        out.U16(image.width);
        out.U16(image.height);
    }
    return out.Data();
}

std::vector<uint8_t> Ispe(uint32_t width, uint32_t height) {
    ByteWriter out;
    const std::size_t box = out.BeginFullBox("ispe", 0, 0);
    out.U32(width);
    out.U32(height);
    out.EndBox(box);
    return out.Data();
}

// The record goes in as given, in a plain box: 'hvcC' and 'av1C' have no version and flags ahead
// of their content, unlike 'ispe', 'pixi' and 'auxC'.
std::vector<uint8_t> RecordProperty(Codec codec, const std::vector<uint8_t>& record) {
    ByteWriter out;
    const std::size_t box = out.BeginBox(RecordBox(codec));
    out.Bytes(record);
    out.EndBox(box);
    return out.Data();
}

std::vector<uint8_t> Nclx(const Heif::HeifColour& colour) {
    ByteWriter out;
    const std::size_t box = out.BeginBox("colr");
    out.FourCC("nclx");
    out.U16(colour.primaries);
    out.U16(colour.transfer);
    out.U16(colour.matrix);
    // The full-range flag is the top bit of this byte; the seven bits below it are reserved and
    // stay zero.
    out.U8(colour.fullRange ? 0x80 : 0);
    out.EndBox(box);
    return out.Data();
}

// The second form of 'colr', told apart by its type code. An image with a profile gets both this
// and the 'nclx' form, as two properties.
std::vector<uint8_t> Prof(const std::vector<uint8_t>& icc) {
    ByteWriter out;
    const std::size_t box = out.BeginBox("colr");
    out.FourCC("prof");
    out.Bytes(icc);
    out.EndBox(box);
    return out.Data();
}

std::vector<uint8_t> Pixi(int channels, int bitDepth) {
    ByteWriter out;
    const std::size_t box = out.BeginFullBox("pixi", 0, 0);
    out.U8(static_cast<uint32_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
        out.U8(static_cast<uint32_t>(bitDepth));
    }
    out.EndBox(box);
    return out.Data();
}

std::vector<uint8_t> AuxC(const char* urn) {
    ByteWriter out;
    const std::size_t box = out.BeginFullBox("auxC", 0, 0);
    out.CString(urn);
    out.EndBox(box);
    return out.Data();
}

std::vector<uint8_t> Transform(const Heif::HeifTransform& transform) {
    ByteWriter out;
    Heif::WriteTransformProperty(out, transform);
    return out.Data();
}

// What the coded images ask of the file's brands, gathered as they are added.
class Brands {
public:
    // `shown`: false for a gain map image, which a reader that cannot decode it passes over.
    void Add(const GridImage& image, bool shown = true) {
        // The first image fixes the codec for the whole file, and alpha, thumbnail and gain map
        // images must match it, since the major brand is chosen from that one codec.
        if (m_any && image.codec != m_codec) {
            throw std::invalid_argument("a file's images are coded with one codec, not HEVC and AV1");
        }
        m_any = true;
        m_codec = image.codec;
        // One shown image with range extensions is enough to move the file to 'heix'. Alpha images
        // count as shown, as AddImage passes false only for hidden ones.
        m_rangeExtensions = m_rangeExtensions || (shown && image.rangeExtensions);
        if (image.codec == Codec::Av1) {
            const Heif::Av1CodecConfigurationRecord record =
                Heif::ReadAv1CodecConfigurationRecord(image.record);
            // AVIF's profiles (AV1 image file format 7.2, 7.3): seq_level_idx 13 is level 5.1, 16 level 6.0.
            m_baseline = m_baseline && record.seq_profile == 0 && record.seq_level_idx_0 <= 13;
            m_advanced = m_advanced && record.seq_profile <= 1 && record.seq_level_idx_0 <= 16;
        }
    }

    void AddToneMap() { m_toneMap = true; }

    // An AV1 file claims MA1B if all its images meet the baseline limits, else MA1A if all meet
    // the advanced ones, else neither. With profile 0, level index 13 gives MA1B, 14 gives MA1A
    // and 17 gives no profile brand. For HEVC, 'heix' takes precedence over 'heic', and 'tmap' is
    // appended in either case when there is a tone map.
    void Set(HeifItemTable& table) const {
        std::vector<std::string> compatible;
        std::string major;
        if (m_codec == Codec::Av1) {
            major = "avif";
            compatible = {"mif1", "avif", "miaf"};
            if (m_baseline) {
                compatible.push_back("MA1B");
            } else if (m_advanced) {
                compatible.push_back("MA1A");
            }
        } else if (m_rangeExtensions) {
            major = "heix";
            compatible = {"mif1", "heix"};
        } else if (m_toneMap) {
            major = "heic";
            compatible = {"mif1", "heic"};
        } else {
            return;  // the table's own brands
        }
        if (m_toneMap) {
            compatible.push_back("tmap");
        }
        table.SetBrands(major, compatible);
    }

private:
    bool m_any = false;
    Codec m_codec = Codec::Hevc;
    bool m_rangeExtensions = false;
    bool m_baseline = true;
    bool m_advanced = true;
    bool m_toneMap = false;
};

// Adds an image (single or grid) and returns its item id. Descriptive properties come first, the
// auxiliary type when there is one, then the transformative ones in the order they apply, and
// those are essential: a reader that ignored them would show another picture.
uint32_t AddImage(HeifItemTable& table, Brands& brands, const GridImage& image, const char* auxType,
                  bool hidden = false) {
    Validate(image);
    brands.Add(image, !hidden);
    // These three properties are added once and their indexes reused for the image and its tiles.
    const std::size_t record = table.AddProperty(RecordProperty(image.codec, image.record));
    const std::size_t nclx = table.AddProperty(Nclx(image.colour));
    const std::size_t pixi = table.AddProperty(Pixi(image.channels, image.bitDepth));
    uint32_t id = 0;
    if (image.single) {
        id = table.AddItem(ItemType(image.codec), image.tiles[0], false, hidden);
        // The decoder configuration is essential because the coded data cannot be decoded without
        // it. A grid item gets none, as it has no coded data itself; its tiles carry the record.
        table.Associate(id, record, true);
    } else {
        // The grid takes its id before its tiles, and its few bytes go to 'idat' rather than
        // 'mdat'. The tiles are hidden so that readers do not offer them as pictures.
        id = table.AddItem("grid", GridDescriptor(image), true, hidden);
        const std::size_t tileIspe = table.AddProperty(Ispe(image.tileWidth, image.tileHeight));
        std::vector<uint32_t> tiles;
        for (const std::vector<uint8_t>& tile : image.tiles) {
            const uint32_t tileId = table.AddItem(ItemType(image.codec), tile, false, true);
            table.Associate(tileId, record, true);
            table.Associate(tileId, tileIspe, false);
            table.Associate(tileId, nclx, false);
            table.Associate(tileId, pixi, false);
            tiles.push_back(tileId);
        }
        table.Reference("dimg", id, tiles);
    }
    // For a grid this is the size of the whole picture, not the tile size associated above. Both
    // describe the picture before rotation or mirroring.
    table.Associate(id, table.AddProperty(Ispe(image.width, image.height)), false);
    table.Associate(id, nclx, false);
    if (!image.colour.icc.empty()) {
        // The ICC profile is attached to the image item alone; tiles carry just the 'nclx' colour.
        table.Associate(id, table.AddProperty(Prof(image.colour.icc)), false);
    }
    table.Associate(id, pixi, false);
    if (auxType != nullptr) {
        table.Associate(id, table.AddProperty(AuxC(auxType)), false);
    }
    for (const Heif::HeifTransform& transform : image.transforms) {
        table.Associate(id, table.AddProperty(Transform(transform)), true);
    }
    return id;
}

// An alpha image has one channel and the size of the image it belongs to.
void CheckAlpha(const std::optional<GridImage>& alpha, const GridImage& image) {
    // Only size and channel count are compared, so an alpha image may be cut into tiles
    // differently from its picture.
    if (alpha && (alpha->width != image.width || alpha->height != image.height || alpha->channels != 1)) {
        throw std::invalid_argument("an alpha image has one channel and the size of its image");
    }
}

void AddAlpha(HeifItemTable& table, Brands& brands, const GridImage& alpha, uint32_t image) {
    // The name of the alpha type depends on the codec, and it is taken from the alpha image
    // itself; Brands refuses a mix of codecs.
    const char* urn = alpha.codec == Codec::Av1 ? kAv1AlphaUrn : kHevcAlphaUrn;
    table.Reference("auxl", AddImage(table, brands, alpha, urn), {image});
}

// Apple's XMP of its gain map image: the version it writes and the headroom.
std::vector<uint8_t> AppleGainMapXmp(double headroom) {
    char number[32];
    // Six significant digits at most and no trailing zeros: a headroom of 4.0 becomes "4".
    std::snprintf(number, sizeof number, "%.6g", headroom);
    const std::string xmp = std::string(
                                "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                "  <rdf:Description rdf:about=\"\" xmlns:HDRGainMap=\"") +
                            GainMap::kAppleGainMapNamespace +
                            "\">\n"
                            "   <HDRGainMap:HDRGainMapVersion>65536</HDRGainMap:HDRGainMapVersion>\n"
                            "   <HDRGainMap:HDRGainMapHeadroom>" +
                            number +
                            "</HDRGainMap:HDRGainMapHeadroom>\n"
                            "  </rdf:Description>\n"
                            " </rdf:RDF>\n"
                            "</x:xmpmeta>\n"
                            "<?xpacket end=\"w\"?>";
    return std::vector<uint8_t>(xmp.begin(), xmp.end());
}

// Adds the gain map of image `id` (see the header). The brand stays the image's, as in iOS's files:
// a reader that cannot decode a 4:0:0 gain map still shows the image.
void AddGainMap(HeifItemTable& table, Brands& brands, const GainMapContent& gainMap, const GridImage& image,
                uint32_t id) {
    const Pixels::PictureSize shown = Pixels::DisplaySize(image.width, image.height, image.transforms);
    const Pixels::PictureSize mapShown =
        Pixels::DisplaySize(gainMap.image.width, gainMap.image.height, gainMap.image.transforms);
    // Compares the aspect ratios as displayed, after the transforms, and allows about 2 percent
    // for the rounding of a scaled-down map. For a picture of 4000 by 3000, a map of 1000 by 760
    // gives a logarithm of about 0.013 and passes; 1000 by 770 gives about 0.026 and throws. The
    // logarithm treats too wide and too tall alike.
    if (std::abs(std::log(double(shown.width) / shown.height * mapShown.height / mapShown.width)) > 0.02) {
        throw std::invalid_argument("a gain map image has the shape of its image as shown");
    }
    // Hidden, because a gain map is an input of the tone map and not a picture to show.
    const uint32_t picture = AddImage(table, brands, gainMap.image, nullptr, true);
    const uint32_t toneMap = table.AddItem("tmap", GainMap::ToneMapItemData(gainMap.metadata), true, false);
    // The order matters: the base image is the first input of a 'tmap' item and the gain map the
    // second.
    table.Reference("dimg", toneMap, {id, picture});
    // The tone map item gets no transforms of its own, as its inputs are already turned. Its size
    // is therefore the displayed one: a 4000 by 3000 picture turned by 90 degrees gives 3000 by
    // 4000.
    table.Associate(toneMap, table.AddProperty(Ispe(shown.width, shown.height)), false);
    table.Associate(toneMap, table.AddProperty(Nclx(image.colour)), false);
    if (!image.colour.icc.empty()) {
        table.Associate(toneMap, table.AddProperty(Prof(image.colour.icc)), false);
    }
    // The alternate rendition is HDR: deeper than an 8-bit base.
    table.Associate(toneMap, table.AddProperty(Pixi(image.channels, std::max(10, image.bitDepth))), false);
    // Members of an 'altr' group are listed in order of preference, so a reader that supports tone
    // mapping takes that item and others fall back to the plain image.
    table.Group("altr", {toneMap, id});
    brands.AddToneMap();
    // Apple's form is a second coded image tied to the picture as an auxiliary one. Its XMP is
    // attached to that image, not to the picture, so the headroom describes the gain map.
    if (gainMap.apple) {
        const uint32_t apple = AddImage(table, brands, *gainMap.apple, Heif::kAppleGainMapUrn, true);
        table.Reference("auxl", apple, {id});
        table.Reference(
            "cdsc",
            table.AddItem("mime", AppleGainMapXmp(gainMap.appleHeadroom), false, true, "application/rdf+xml"),
            {apple});
    }
}

// A thumbnail and its alpha image, as the content holds them.
struct ThumbnailParts {
    const GridImage* image = nullptr;
    const GridImage* alpha = nullptr;
};

// Adds a top-level image with its alpha, thumbnails, metadata and gain map; returns its id.
uint32_t AddTopLevelImage(HeifItemTable& table, Brands& brands, const GridImage& image,
                          const GridImage* alpha, const std::vector<ThumbnailParts>& thumbnails,
                          const std::vector<uint8_t>& exif, const std::vector<uint8_t>& xmp,
                          const GainMapContent* gainMap = nullptr) {
    const uint32_t id = AddImage(table, brands, image, nullptr);
    if (gainMap != nullptr) {
        AddGainMap(table, brands, *gainMap, image, id);
    }
    if (alpha != nullptr) {
        AddAlpha(table, brands, *alpha, id);
    }
    for (const ThumbnailParts& parts : thumbnails) {
        const uint32_t thumbnail = AddImage(table, brands, *parts.image, nullptr);
        // References run from the dependent item to the picture it serves, here and for 'auxl' and
        // 'cdsc'; a 'dimg' reference runs the other way, from the derived image to its inputs.
        table.Reference("thmb", thumbnail, {id});
        if (parts.alpha != nullptr) {
            // The thumbnail's alpha refers to the thumbnail's id, not to the main picture's, so
            // each picture keeps its own transparency.
            AddAlpha(table, brands, *parts.alpha, thumbnail);
        }
    }
    if (!exif.empty()) {
        ByteWriter block;
        block.U32(0);  // exif_tiff_header_offset: the TIFF header comes right after
        block.Bytes(exif);
        table.Reference("cdsc", table.AddItem("Exif", block.Data(), false, false), {id});
    }
    if (!xmp.empty()) {
        table.Reference("cdsc", table.AddItem("mime", xmp, false, false, "application/rdf+xml"), {id});
    }
    return id;
}

}  // namespace

// Handles content with one picture, at most one thumbnail and no gain map. A thumbnail's alpha
// without its thumbnail is refused, as there would be no item for it to refer to.
std::vector<uint8_t> BuildHeifFile(const HeifContent& content) {
    CheckAlpha(content.alpha, content.primary);
    if (content.thumbnailAlpha && !content.thumbnail) {
        throw std::invalid_argument("a thumbnail's alpha image needs the thumbnail");
    }
    std::vector<ThumbnailParts> thumbnails;
    if (content.thumbnail) {
        CheckAlpha(content.thumbnailAlpha, *content.thumbnail);
        thumbnails.push_back(
            {&*content.thumbnail, content.thumbnailAlpha ? &*content.thumbnailAlpha : nullptr});
    }
    HeifItemTable table;
    Brands brands;
    table.SetPrimary(AddTopLevelImage(table, brands, content.primary,
                                      content.alpha ? &*content.alpha : nullptr, thumbnails, content.exif,
                                      content.xmp));
    brands.Set(table);
    return table.Build();
}

// Images are added in list order and `primary` is an index into that list, not an item id: the id
// depends on how many tiles and extra items came before, so it is picked up as the images are
// added.
std::vector<uint8_t> BuildHeifFile(const std::vector<ImageContent>& images, std::size_t primary) {
    if (images.empty() || primary >= images.size()) {
        throw std::invalid_argument("a file of " + std::to_string(images.size()) +
                                    " images has no primary image " + std::to_string(primary));
    }
    HeifItemTable table;
    Brands brands;
    for (std::size_t index = 0; index < images.size(); ++index) {
        const ImageContent& image = images[index];
        CheckAlpha(image.alpha, image.image);
        std::vector<ThumbnailParts> thumbnails;
        // Bound by reference on purpose: the pointers stored below must point into `images`, and a
        // copy made for each round would be gone before they are used.
        for (const ThumbnailContent& thumbnail : image.thumbnails) {
            CheckAlpha(thumbnail.alpha, thumbnail.image);
            thumbnails.push_back({&thumbnail.image, thumbnail.alpha ? &*thumbnail.alpha : nullptr});
        }
        const uint32_t id =
            AddTopLevelImage(table, brands, image.image, image.alpha ? &*image.alpha : nullptr, thumbnails,
                             image.exif, image.xmp, image.gainMap ? &*image.gainMap : nullptr);
        if (index == primary) {
            table.SetPrimary(id);
        }
    }
    brands.Set(table);
    return table.Build();
}

// Wraps a copy of the image, coded tiles included, in otherwise empty content, so it passes the
// same checks as the fuller forms.
std::vector<uint8_t> BuildHeifFile(const GridImage& image) {
    HeifContent content;
    content.primary = image;
    return BuildHeifFile(content);
}

namespace {

// The returned size is that of the bytes built in memory; it is reached only if the atomic write
// did not throw.
uint64_t WriteFile(const std::vector<uint8_t>& file, const std::string& path) {
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& out) { out.Write(file.data(), file.size()); });
    return file.size();
}

}  // namespace

uint64_t WriteHeifFile(const HeifContent& content, const std::string& path) {
    return WriteFile(BuildHeifFile(content), path);
}

uint64_t WriteHeifFile(const std::vector<ImageContent>& images, std::size_t primary,
                       const std::string& path) {
    return WriteFile(BuildHeifFile(images, primary), path);
}

uint64_t WriteHeifFile(const GridImage& image, const std::string& path) {
    return WriteFile(BuildHeifFile(image), path);
}

}  // namespace Tessellix::Encode
