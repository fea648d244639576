#include "App/Formats/PngReader.h"
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "App/Files/InputFile.h"
#include "App/Formats/PngError.h"
#include "App/Image/ImageError.h"
#include "Proc/CodecParsers/ByteCursor.h"

namespace Tessellix::Formats {
namespace {

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;  // after the transformations: 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    int bitDepth = 0;
    int passes = 1;              // 7 for an interlaced file
    uint64_t filteredBytes = 0;  // the rows as stored, each behind its filter byte, before compression
};

constexpr png_alloc_size_t kMaxChunkBytes = 8000000;

// Deflate's best: a 258-byte match coded in two bits.
constexpr uint64_t kDeflateMaxRatio = 1032;

struct PngMode {
    bool keepDepth = false;
    bool keepAlpha = false;
};

// The steps hold no object with a destructor across setjmp, as longjmp would skip it.
// The chunks up to the first rows, and the size they claim, before libpng takes any row memory.
bool ReadInfo(png_structp png, png_infop info, FILE* stream, PngFailure& failure, PngHeader& header) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    png_init_io(png, stream);
    // The reader bounds the claimed size itself (in ReadPng, before SetUpRows).
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // A chunk's length is taken from the file and its buffer allocated before its bytes are read:
    // metadata chunks get libpng's documented bound, far above any honest profile or packet.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // This libpng predates 'cICP'; it is kept as an unknown chunk and read here.
    static const png_byte kCicp[] = {'c', 'I', 'C', 'P', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kCicp, 1);
    png_read_info(png, info);
    const uint64_t storedBits = uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.filteredBytes = uint64_t{header.height} * (1 + (uint64_t{header.width} * storedBits + 7) / 8);
    return true;
}

// The transformations to the layout the reader returns; libpng's update of the header info takes
// memory for the rows (and clears it), so the claimed size is checked before this runs.
bool SetUpRows(png_structp png, png_infop info, PngMode mode, PngFailure& failure, PngHeader& header) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    png_set_expand(png);
    if (!mode.keepDepth) {
        png_set_strip_16(png);
    } else if (png_get_bit_depth(png, info) == 16) {
        // PNG stores big-endian samples; pictures in memory hold them in host order.
        const uint16_t probe = 1;
        if (*reinterpret_cast<const uint8_t*>(&probe) == 1) {
            png_set_swap(png);
        }
    }
    if (!mode.keepAlpha) {
        png_set_strip_alpha(png);
    }
    // Before the update: libpng sizes its rows by whether it is to undo the interlacing.
    header.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.channels = png_get_channels(png, info);
    header.bitDepth = png_get_bit_depth(png, info);
    return true;
}

// `rows` point at every row of the picture (interlaced files fill them in several passes).
bool ReadRows(png_structp png, png_infop info, PngFailure& failure, png_bytepp rows, uint32_t height,
              int passes) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(png, rows[y], nullptr);
        }
    }
    png_read_end(png, info);
    return true;
}

// Reading what libpng has stored raises no error, so this needs no jump target.
PictureMetadata ReadMetadata(png_structp png, png_infop info) {
    PictureMetadata metadata;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) == PNG_INFO_iCCP &&
        profile != nullptr) {
        metadata.icc.assign(profile, profile + profileSize);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif != nullptr) {
        metadata.exif.assign(exif, exif + exifSize);
    }
    png_textp texts = nullptr;
    int textCount = 0;
    png_get_text(png, info, &texts, &textCount);
    for (int i = 0; i < textCount; ++i) {
        if (texts[i].key != nullptr && std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0 &&
            texts[i].text != nullptr) {
            const std::size_t length =
                texts[i].itxt_length != 0 ? texts[i].itxt_length : texts[i].text_length;
            metadata.xmp.assign(texts[i].text, texts[i].text + length);
        }
    }
    if (png_get_valid(png, info, PNG_INFO_sRGB) != 0) {
        metadata.colourSpace = NamedColourSpace{1, 13, 0, true};
    }
    png_unknown_chunkp chunks = nullptr;
    const int chunkCount = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < chunkCount; ++i) {
        // cICP: colour primaries, transfer function, matrix (0 in PNG, which stores RGB), full range.
        if (std::memcmp(chunks[i].name, "cICP", 4) == 0 && chunks[i].size == 4 && chunks[i].data[2] == 0) {
            metadata.colourSpace =
                NamedColourSpace{chunks[i].data[0], chunks[i].data[1], 0, chunks[i].data[3] != 0};
        }
    }
    return metadata;
}

// libpng allocates a text chunk's buffer at the length the file claims before reading its bytes,
// so every chunk's length is checked against what the file holds first. Leaves the stream where
// it was; a file cut inside its chunk headers is left for libpng to refuse.
void CheckChunkLengths(const std::string& path, FILE* stream, uint64_t fileSize) {
    const long start = std::ftell(stream);
    uint64_t at = 8;  // the signature
    unsigned char head[8];
    while (at + sizeof(head) <= fileSize && std::fseek(stream, static_cast<long>(at), SEEK_SET) == 0 &&
           std::fread(head, 1, sizeof(head), stream) == sizeof(head)) {
        const uint64_t length = Quillo::Proc::CodecParsers::LoadBigEndian32(head);
        if (length + 12 > fileSize - at) {
            throw Image::ImageError(
                path + ": cannot read PNG: its '" + std::string(reinterpret_cast<const char*>(head + 4), 4) +
                "' chunk claims " + std::to_string(length) + " bytes, more than the file holds");
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            break;
        }
        at += length + 12;
    }
    std::clearerr(stream);
    std::fseek(stream, start, SEEK_SET);
}

struct PngReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Splits interleaved samples with alpha last into the colour channels and the alpha channel.
void SplitAlpha(const std::vector<uint8_t>& interleaved, Image::RgbImage& colour, Image::RgbImage& alpha) {
    const std::size_t sampleBytes = static_cast<std::size_t>(colour.BitDepth() / 8);
    const std::size_t colourBytes = colour.PixelBytes();
    const std::size_t pixelBytes = colourBytes + sampleBytes;
    for (uint32_t y = 0; y < colour.Height(); ++y) {
        const uint8_t* in = interleaved.data() + static_cast<std::size_t>(y) * pixelBytes * colour.Width();
        uint8_t* outColour = colour.Row(y);
        uint8_t* outAlpha = alpha.Row(y);
        for (uint32_t x = 0; x < colour.Width(); ++x) {
            std::memcpy(outColour + x * colourBytes, in + x * pixelBytes, colourBytes);
            std::memcpy(outAlpha + x * sampleBytes, in + x * pixelBytes + colourBytes, sampleBytes);
        }
    }
}

InputPicture ReadPng(const std::string& path, PngMode mode, const PictureHeaderSeen& seen,
                     const std::string& name) {
    const std::string& called = Files::NameOf(path, name);
    const Files::InputFile file = Files::OpenInputFile(path, name);
    const std::optional<uint64_t> fileSize = Files::RegularFileSize(file.get());
    if (fileSize) {
        CheckChunkLengths(called, file.get(), *fileSize);
    }
    PngFailure failure;
    PngReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    structs.info = structs.png != nullptr ? png_create_info_struct(structs.png) : nullptr;
    PngHeader header;
    bool read = structs.info != nullptr && ReadInfo(structs.png, structs.info, file.get(), failure, header);
    InputPicture picture;
    if (read) {
        // A header may claim any size: one above the limit, or that the compressed rows cannot
        // fill, is refused before libpng or the reader takes memory for its rows.
        Image::CheckReadSize(called, header.width, header.height);
        if (fileSize && *fileSize * kDeflateMaxRatio < header.filteredBytes) {
            throw Image::ImageError(called + ": cannot read PNG: its " + std::to_string(*fileSize) +
                                    " bytes cannot hold a picture of " + std::to_string(header.width) + "x" +
                                    std::to_string(header.height));
        }
        read = SetUpRows(structs.png, structs.info, mode, failure, header);
    }
    if (read) {
        const bool hasAlpha = header.channels == 2 || header.channels == 4;
        const int colourChannels = header.channels <= 2 ? 1 : 3;
        if (seen && (header.bitDepth == 8 || header.bitDepth == 16)) {
            // The chunks before the rows, which are where a PNG names its colour.
            const PictureMetadata ahead = ReadMetadata(structs.png, structs.info);
            seen(PictureHeader{header.width, header.height, colourChannels, header.bitDepth, hasAlpha,
                               &ahead});
        }
        Image::RgbImage colour(header.width, header.height, colourChannels, header.bitDepth == 16 ? 16 : 8);
        read = header.bitDepth == colour.BitDepth() && header.channels >= 1 && header.channels <= 4;
        std::vector<png_bytep> rows(header.height);
        std::vector<uint8_t> interleaved;
        if (read && hasAlpha) {
            const std::size_t rowBytes = (colour.PixelBytes() + colour.BitDepth() / 8) * header.width;
            interleaved.resize(rowBytes * header.height);
            for (uint32_t y = 0; y < header.height; ++y) {
                rows[y] = interleaved.data() + rowBytes * y;
            }
        } else {
            for (uint32_t y = 0; y < header.height; ++y) {
                rows[y] = colour.Row(y);
            }
        }
        read =
            read && ReadRows(structs.png, structs.info, failure, rows.data(), header.height, header.passes);
        if (read && hasAlpha) {
            Image::RgbImage alpha(header.width, header.height, 1, colour.BitDepth());
            SplitAlpha(interleaved, colour, alpha);
            picture.alpha = std::move(alpha);
        }
        if (read) {
            picture.metadata = ReadMetadata(structs.png, structs.info);
            picture.rgb = std::move(colour);
        }
    }
    if (!read) {
        throw Image::ImageError(
            called + ": cannot read PNG: " + (failure.message[0] != 0 ? failure.message : "bad layout"));
    }
    return picture;
}

}  // namespace

InputPicture ReadPngPicture(const std::string& path, const PictureHeaderSeen& seen, const std::string& name) {
    return ReadPng(path, PngMode{true, true}, seen, name);
}

Image::RgbImage ReadPngFile(const std::string& path) {
    return std::move(*ReadPng(path, PngMode{false, false}, {}, {}).rgb);
}

}  // namespace Tessellix::Formats
