// Tessellix's decode API: open a HEIF/HEIC file (or its bytes in memory), list its images, and
// decode one into memory as interleaved RGB(A) or gray samples, or as the planes as coded, with the
// picture's metadata; or write it as PNG, JPEG or Y4M exactly as `tessellix decode` does.
//
//     Tessellix::Api::File file = Tessellix::Api::File::Open("photo.heic");
//     Tessellix::Api::Picture picture = file.Decode();
//     // picture.width x picture.height, picture.channels samples of picture.bitDepth bits per pixel,
//     // rows picture.rowBytes apart from picture.data
//
// Every failure is an Api::Error whose message is one line, "FILE: what went wrong", the line that
// `tessellix decode` prints after "tessellix: ". Objects may be used from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(TESSELLIX_API_BUILDING)
#define TESSELLIX_API __attribute__((visibility("default")))
#else
#define TESSELLIX_API
#endif

namespace Tessellix::Api {

class TESSELLIX_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string details = {});
    // Where the failure came from, for a verbose report below the message: the throw location and
    // call stack (with function names, files and lines where the build carries them). May be empty.
    const std::string& Details() const;

private:
    std::string m_details;
};

// Lets FFmpeg's and glog's own log lines through to standard error (FFmpeg's at warning level and
// above), or keeps them silent: the default, as every failure that matters comes as an Error.
TESSELLIX_API void ShowLibraryLog(bool show);

// What the file says beside the pixels.
struct Metadata {
    std::vector<uint8_t> exif;  // TIFF-structured EXIF (from its "II"/"MM" mark on); empty when none
    std::vector<uint8_t> xmp;   // the XMP packet; empty when none
    std::vector<uint8_t> icc;   // the ICC profile; empty when none
    // Parts of it that were damaged and left out, one message each.
    std::vector<std::string> warnings;
};

// The colour description the file gives an image (its 'colr' nclx; H.273 code points).
struct Colour {
    bool nclx = false;  // false: the file gives none (the values are then H.273's "unspecified")
    uint16_t primaries = 2;
    uint16_t transfer = 2;
    uint16_t matrix = 2;
    bool fullRange = false;
};

// How a grid image is cut into coded tiles; all 0 for an image that is not a grid.
struct Tiling {
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
};

// An auxiliary image of an image: its item, the URN its 'auxC' names and, for the URNs that name
// them, "alpha", "depth" or "gainmap" (else empty).
struct Auxiliary {
    uint32_t id = 0;
    std::string urn;
    std::string name;
};

struct ImageInfo {
    uint32_t id = 0;
    std::string type;  // the item type: "hvc1", "grid", "iovl", "tmap", ...
    bool primary = false;
    // Whether this decoder can decode it; when not, `problem` says why (without the file's name),
    // `width` and `height` are the file's 'ispe' (as coded) and the coding fields keep their
    // defaults. A 'tmap' image (a picture with a gain map) names in `base` the image it shows
    // without the gain map.
    bool decodable = true;
    std::string problem;
    uint32_t base = 0;
    // The size as shown (after the display transforms), and as coded.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t codedWidth = 0;
    uint32_t codedHeight = 0;
    bool monochrome = false;
    int bitDepth = 8;  // of the coded luma
    int chroma = 420;  // as coded: 400 (monochrome), 420, 422 or 444
    bool hasAlpha = false;
    std::vector<uint32_t> thumbnails;  // item ids
    std::vector<Auxiliary> auxiliary;  // in file order, the alpha image among them
    Colour colour;
    Tiling tiling;
};

struct DecodeRequest {
    // The image; the primary one when not given. With `thumbnail`, its first thumbnail instead; with
    // `auxiliary` ("alpha", "depth", "gainmap" or a URN), that auxiliary image as a gray picture.
    std::optional<uint32_t> item;
    bool thumbnail = false;
    std::string auxiliary;
    // The display transforms (crop, rotation, mirror) applied; false gives the picture as coded.
    bool applyTransforms = true;
    // The alpha channel as a last channel, when the image has one.
    bool withAlpha = true;
    // Decoding and conversion threads; 0: the CPUs this process may use.
    unsigned threads = 0;
    // Scaled output, as the tool's --size/--width/--height: both sides given, the largest size
    // within them of the picture's shape (exactly them with `exactSize`); one side given, the other
    // follows the shape. Sides up to 65535. A photo's thumbnail at least that large is decoded in its
    // place (not when `thumbnail` or `auxiliary` choose the picture). 0 and 0: the picture's size.
    uint32_t width = 0;
    uint32_t height = 0;
    bool exactSize = false;
    // Scaled output only makes the picture smaller: a picture that already fits the size asked for
    // is written at its own size (a thumbnailer's rule).
    bool shrinkOnly = false;
    // A preview (a desktop thumbnail): a large reduction starts with a box filter on the coded
    // samples, which costs a fraction of converting the whole picture to RGB first; colours of
    // saturated detail finer than a preview pixel may then differ slightly.
    bool preview = false;
    // The tiles of a grid whose coded data is damaged (a file cut short and filled out to its size,
    // as Pillow's ImageFile.LOAD_TRUNCATED_IMAGES asks) or that fail to decode are mid grey, as
    // Pillow shows what a truncated JPEG lacks, instead of failing the picture.
    bool fillDamagedTiles = false;
};

// Interleaved samples: `channels` 1 (gray), 2 (gray, alpha), 3 (RGB) or 4 (RGBA), `bitDepth` 8 or
// 16 (16-bit samples in host byte order; pictures of more than 8 bits give 16), or 32 for the
// `float` samples of an HDR rendering in linear light (File::DecodeHdr). Owned by the Picture.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 3;
    int bitDepth = 8;
    std::size_t rowBytes = 0;
    const uint8_t* data = nullptr;  // rowBytes * height bytes
    Metadata metadata;
    // Keeps `data` alive; shared by copies of the Picture.
    std::shared_ptr<const void> storage;
};

// The planes as coded (no transform and no range or colour conversion): Y, then Cb and Cr unless
// monochrome, rows without padding, samples of more than 8 bits as 16-bit words in host byte order.
struct YuvPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 3;
    int chromaShiftX = 1;  // log2 of the chroma subsampling (4:2:0: 1 and 1)
    int chromaShiftY = 1;
    int bitDepth = 8;
    bool fullRange = false;
    std::vector<uint8_t> planes[3];
    uint32_t planeWidth[3] = {0, 0, 0};
    uint32_t planeHeight[3] = {0, 0, 0};
    Metadata metadata;
};

// An HDR photo's gain map, whatever wrote it, in the one form of ISO 21496-1 (Adobe's gain maps and
// Android's Ultra HDR share it). For each channel a gain map sample g (0 to 1) gives, in linear
// light where SDR white is 1,
//   log2 gain = gainMapMin + (gainMapMax - gainMapMin) * g ^ (1 / gamma)
//   HDR = (SDR + baseOffset) * 2 ^ (log2 gain * weight) - alternateOffset
// with weight 0 on a display of the base headroom and 1 from the alternate headroom on (log2 of the
// ratio of the display's peak white to SDR white), linear between them. Apple's gain maps, which
// use a formula of their own, come converted: gamma 1, offsets 0, and samples remapped
// (DecodeGainMap gives the remapped samples, so the formula above holds for every kind).
enum class GainMapKind { Apple, Iso, Samsung };

struct GainMapChannel {
    double gainMapMin = 0.0;
    double gainMapMax = 1.0;
    double gamma = 1.0;
    double baseOffset = 1.0 / 64;
    double alternateOffset = 1.0 / 64;
};

struct GainMapInfo {
    GainMapKind kind = GainMapKind::Iso;
    // The gain map picture's item; for the ISO kind, the 'tmap' item that joins it to the photo
    // (0 for the others).
    uint32_t picture = 0;
    uint32_t toneMapItem = 0;
    double baseHdrHeadroom = 0.0;
    double alternateHdrHeadroom = 1.0;
    // Whether the gains apply in the base picture's colour space (else in the alternate's).
    bool useBaseColourSpace = true;
    // One channel's numbers serve red, green and blue alike; three are red's, green's and blue's.
    std::vector<GainMapChannel> channels = std::vector<GainMapChannel>(1);
    // Apple's: the linear headroom its samples are converted with; 0 for the others.
    double appleHeadroom = 0.0;
    // Where the numbers were found ("XMP", "maker note", ...); empty for a 'tmap' item's.
    std::string source;
    // `tessellix info`'s line for it: "Apple, headroom 1.8 stops (maker note)", or the ISO fields.
    std::string summary;
};

// What FindGainMap found: the gain map, or none; and the gain maps passed over as damaged, one line
// each ("Apple gain map (item 52): ...", without the file's name).
struct GainMapSearch {
    std::optional<GainMapInfo> gainMap;
    std::vector<std::string> warnings;
};

// How DecodeHdr gives its samples.
enum class HdrTransfer {
    Linear,  // 32-bit floats of linear light, 1.0 for SDR white, the photo's primaries
    Pq,      // 16-bit BT.2100 PQ codes, SDR white at 203 cd/m2: the samples of `tessellix decode --hdr`
};

struct HdrRequest {
    HdrTransfer transfer = HdrTransfer::Linear;
    // The display's headroom, the ratio of its peak white to SDR white (above 1), as the tool's
    // --headroom; 0 takes the photo's own full headroom.
    double headroom = 0;
};

// The reader's security limits, as the tool's --max-* options set them; 0 keeps a limit's default.
// A file beyond one fails with a message naming the limit.
struct Limits {
    uint64_t maxPixels = 0;  // of the picture (grid, tiles, single image)
    uint64_t maxTilesPerGrid = 0;
    uint64_t maxItems = 0;
    uint64_t maxMetadataBytes = 0;  // properties and metadata copied out of the file
    uint64_t maxAssociationsPerItem = 0;
    uint64_t maxBoxDepth = 0;
    uint64_t maxInputBytes = 0;  // of the file, held in memory whole (4 GiB by default)
};

enum class OutputFormat { Png, Jpeg, Y4m };

// The format of a path by its suffix (.png, .jpg, .jpeg, .y4m, any case), or of a name (png, jpg,
// jpeg, y4m); nothing for another.
TESSELLIX_API std::optional<OutputFormat> OutputFormatOfPath(const std::string& path);
TESSELLIX_API std::optional<OutputFormat> OutputFormatNamed(const std::string& name);
// ".png", ".jpg", ".y4m".
TESSELLIX_API const char* SuffixOf(OutputFormat format);

// What a photo's HDR gain map becomes in the file written.
enum class GainMapOutput {
    Keep,  // JPEG: an Ultra HDR JPEG (the SDR JPEG with the gain map joined); PNG, Y4M: SDR
    Sdr,   // the SDR picture alone
    Hdr,   // PNG: rendered into a 16-bit BT.2100 PQ picture with cICP, SDR white at 203 cd/m2;
           // Y4M: the same picture as narrow-range PQ Y'CbCr, BT.2020 matrix, hdrBits bits, in the
           // coded chroma (the photo's primaries, which Y4M cannot state); JPEG: refused
};

struct WriteRequest {
    OutputFormat format = OutputFormat::Png;
    GainMapOutput gainMap = GainMapOutput::Keep;
    // For Hdr: the display's headroom, the ratio of its peak white to SDR white (above 1); 0 takes
    // the photo's own full headroom.
    double headroom = 0;
    int hdrBits = 10;    // For Hdr to Y4M: 10 or 12
    int quality = 90;    // JPEG, 1 to 100
    int pngLevel = 1;    // zlib level, 0 to 9
    bool strip = false;  // no EXIF, no XMP
    bool stripIcc = false;
    // An output that exists already (a link counts, even a dangling one) is kept as it is: nothing
    // is decoded, `warn` is told so, and Write returns false. Standard output is never kept.
    bool keepExisting = false;
    // Told each line about metadata that was damaged in the file or could not be written, and was
    // left out ("tessellix: NAME: ..."); such lines are dropped when empty.
    std::function<void(const std::string&)> warn;
    // Told the line saying that JPEG or Y4M leaves the image's alpha out; `warn` when empty.
    std::function<void(const std::string&)> alphaLeftOut;
    // PNG text chunks ('tEXt': keyword, text), such as a thumbnail's "Thumb::URI"; written whatever
    // `strip` says, as they describe the output rather than the photo. Keywords are 1 to 79
    // printable Latin-1 characters, texts hold no NUL; Write throws Error otherwise.
    std::vector<std::pair<std::string, std::string>> pngText;
};

class TESSELLIX_API File {
public:
    // Throws Error when the file cannot be read or is not a readable HEIF file.
    static File Open(const std::string& path, const Limits& limits = {});
    // The boxes that describe the file at `path` alone (up to its 'meta' box), not its coded
    // pictures: for Images(), Describe() and PeakMemory() over many files (a batch planning its
    // memory) without reading each whole. What they or decoding need from elsewhere in the file is
    // read from it when asked for. Boxes after 'meta' are not looked at.
    static File OpenHead(const std::string& path, const Limits& limits = {});
    // The file's bytes in memory (copied); `name` is what messages call it.
    static File OpenMemory(const void* bytes, std::size_t size, const std::string& name = "<memory>",
                           const Limits& limits = {});
    // What `descriptor` reads to its end (a pipe, a socket, or a file from its start), held in
    // memory once. Bytes that do not begin as a HEIF file does (an 'ftyp' box) are refused as soon
    // as they are seen, and more than maxInputBytes fail, so an endless pipe ends with an Error.
    // `name` is what messages call it ("standard input" for 0). The descriptor stays the caller's.
    static File OpenDescriptor(int descriptor, const std::string& name, const Limits& limits = {});

    const std::string& Name() const;
    uint32_t PrimaryId() const;
    // The top-level images in file order.
    std::vector<ImageInfo> Images() const;
    // Their ids alone, without describing them.
    std::vector<uint32_t> ImageIds() const;
    ImageInfo Describe(uint32_t item) const;

    Picture Decode(const DecodeRequest& request = {}) const;
    // Into the caller's memory: `size` bytes with rows `rowBytes` apart. Throws Error, and writes
    // nothing, when they cannot hold the picture; returns the picture's layout (its data `buffer`).
    Picture DecodeInto(const DecodeRequest& request, void* buffer, std::size_t rowBytes,
                       std::size_t size) const;
    YuvPicture DecodeYuv(const DecodeRequest& request = {}) const;
    Metadata MetadataOf(const DecodeRequest& request = {}) const;

    // The HDR gain map of the image `request.item` names (the primary one when not given; a 'tmap'
    // image stands for its base image), read from the file without decoding a picture. A damaged
    // gain map is passed over, and said in `warnings`.
    GainMapSearch FindGainMap(const DecodeRequest& request = {}) const;
    // The gain map's picture as the photo is shown: 8-bit grey at the gain map's own resolution,
    // turned, mirrored and cropped with the photo and scaled as much as `request.width`/`height`
    // scale the photo, its samples in the form GainMapInfo describes. Throws Error when the image
    // has no gain map or its gain map cannot go with it (a colour gain map with numbers per
    // channel is not decoded yet); `thumbnail` and `auxiliary` are refused: a gain map is the
    // photo's.
    Picture DecodeGainMap(const DecodeRequest& request = {}) const;
    // The photo rendered in HDR with its gain map at `hdr.headroom`, as `tessellix decode --hdr`
    // renders it: its colour (alpha left out) in linear light or in PQ, of the size, turn and crop
    // `request` asks for; a 'tmap' image is its base image rendered with the gain map. An image without a
    // gain map gives its SDR picture (1.0 at most in linear light); a gain map that cannot go with the photo
    // leaves it SDR too, with a line in metadata.warnings. `thumbnail` and `auxiliary` are not taken (a size
    // picks a thumbnail that is large enough, as for Decode).
    Picture DecodeHdr(const DecodeRequest& request = {}, const HdrRequest& hdr = {}) const;

    // Writes the image as `tessellix decode` would (the file appears complete or not at all; "-"
    // is standard output); PNG and JPEG of a grid are written while its tiles are still decoding.
    // An output that is this file itself is refused. `request.withAlpha` is ignored: PNG keeps the
    // alpha, JPEG and Y4M cannot hold it. False when `write.keepExisting` kept the output.
    bool Write(const DecodeRequest& request, const std::string& path, const WriteRequest& write) const;

    // The memory that a Write of the primary image to `format` is estimated to need at its peak, in
    // bytes: what a batch weighs against free memory to choose how many files to decode at once.
    uint64_t PeakMemory(OutputFormat format) const;

    struct State;

private:
    explicit File(std::shared_ptr<const State> state);
    std::shared_ptr<const State> m_state;
};

}  // namespace Tessellix::Api
