/*
 * Writes a picture as PNG, with libpng making only the header while the image data is coded on
 * worker threads. Options are checked and the header is built in memory before anything goes to
 * the file; strips of rows are then filtered and deflated in parallel and written in row order as
 * IDAT chunks. Each strip's Adler-32 sum and length pass from its worker to the writing step,
 * which folds them into the checksum that ends the zlib stream. A picture held whole is read in
 * place; otherwise each strip fills a band of its own.
 */
#include "App/Formats/PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <functional>
#include <vector>

#include "App/Formats/OrderedStrips.h"
#include "App/Formats/PngDeflate.h"
#include "App/Formats/PngError.h"
#include "App/Image/ImageError.h"
#include "App/System/Resources.h"

namespace Tessellix::Formats {
namespace {

// Stays below the 2^31 - 1 bytes a PNG chunk length may state, and fits the 32-bit length that
// zlib's crc32 takes.
constexpr std::size_t kMaxChunk = 1u << 30;
// Rows a strip deflates: a few megabytes of input, so that memory stays bounded by the strips in
// flight rather than by the picture.
constexpr uint32_t kMinimumStripRows = 16;

struct PngShape {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 3;
    int bitDepth = 8;

    // Excludes the filter byte that precedes each row in the stream. 4000 RGB pixels of 16 bits
    // take 4000 * 3 * 2 = 24000 bytes.
    std::size_t RowBytes() const { return std::size_t(width) * channels * (bitDepth / 8); }
};

int ColourTypeOf(int channels) {
    switch (channels) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        default:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void NoFlush(png_structp) {}

// libpng writes the signature and the header chunks (and checks the ICC profile) into `out`; the
// image data follows, coded here. Holds no object with a destructor across setjmp, as longjmp
// would skip it.
bool WriteHeaderWithLibpng(png_structp png, png_infop info, const PngShape& shape, const PngOptions& options,
                           std::vector<uint8_t>& out, PngFailure& failure) {
    // Has to precede the libpng calls below: OnPngError jumps to failure.jump, and setjmp then
    // returns 1, which becomes the false result.
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    png_set_write_fn(png, &out, AppendToVector, NoFlush);
    // Turns errors that libpng counts as benign into warnings, so they reach OnPngWarning instead
    // of ending the write.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, ColourTypeOf(shape.channels),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!options.icc.empty()) {
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, options.icc.data(),
                     static_cast<png_uint_32>(options.icc.size()));
    }
    // Puts the signature, IHDR and any iCCP chunk into `out`; the extra chunks have to follow it.
    // The libpng stream is never ended here, as WritePngStrips writes IDAT and IEND itself.
    png_write_info(png, info);
    for (const PngChunk& chunk : options.chunks) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.type), chunk.data.data(),
                        chunk.data.size());
    }
    return true;
}

std::vector<uint8_t> PngHeader(const PngShape& shape, const PngOptions& options, const std::string& path) {
    std::vector<uint8_t> header;
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && WriteHeaderWithLibpng(png, info, shape, options, header, failure);
    // Comes before the throw so that success and failure both release the structs; libpng accepts
    // null pointers here.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        // An empty message means that no libpng error was reported, as when a struct could not be
        // allocated.
        throw Image::ImageError("cannot write PNG " + path + ": " +
                                (failure.message[0] != 0 ? failure.message : "out of memory"));
    }
    return header;
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length. The size must fit 32 bits.
void WriteChunk(Files::AtomicFile& file, const char (&type)[5], const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> head;
    PutBigEndian32(head, static_cast<uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // For a null buffer zlib's crc32 returns its start value, which would lose the sum of the
    // type; IEND is written with null data.
    if (size != 0) {
        crc = crc32(crc, data, static_cast<uInt>(size));
    }
    std::vector<uint8_t> tail;
    PutBigEndian32(tail, static_cast<uint32_t>(crc));
    file.Write(head.data(), head.size());
    file.Write(data, size);
    file.Write(tail.data(), tail.size());
}

// Decoders join consecutive IDAT chunks, so a cut may fall anywhere: 2.5 GiB become chunks of 1, 1
// and 0.5 GiB. Empty input writes no chunk.
void WriteIdat(Files::AtomicFile& file, const std::vector<uint8_t>& bytes) {
    for (std::size_t offset = 0; offset < bytes.size(); offset += kMaxChunk) {
        WriteChunk(file, "IDAT", bytes.data() + offset, std::min(kMaxChunk, bytes.size() - offset));
    }
}

// 0x7fffffff is the longest chunk PNG allows. Checking here, before the header is built, also
// keeps the later narrowing of the profile size to 32 bits lossless.
void CheckPngOptions(const PngOptions& options) {
    if (options.compressionLevel < 0 || options.compressionLevel > 9) {
        throw Image::ImageError("PNG compression level must be 0 to 9");
    }
    if (options.icc.size() > 0x7fffffffu) {
        throw Image::ImageError("ICC profile too large for PNG");
    }
    for (const PngChunk& chunk : options.chunks) {
        if (chunk.data.size() > 0x7fffffffu) {
            throw Image::ImageError(std::string(chunk.type) + " chunk too large for PNG");
        }
    }
}

// The picture's image data, strip after strip: each strip's rows filtered and deflated on a worker
// (`deflate(first, end, last, out)`), written in order as one zlib stream whose checksum combines
// the strips'.
void WritePngStrips(Files::AtomicFile& file, const PngShape& shape, const PngOptions& options,
                    const std::function<void(uint32_t, uint32_t, bool, DeflatedRows&)>& deflate) {
    CheckPngOptions(options);
    const std::vector<uint8_t> header = PngHeader(shape, options, file.TargetPath());
    file.Write(header.data(), header.size());

    const unsigned threads = options.threads != 0 ? options.threads : System::AvailableCpus();
    // The strips depend on the picture alone: the zlib stream is flushed where they end.
    const std::size_t rowBytes = std::max<std::size_t>(1, shape.RowBytes());
    // A strip has at least 16 rows unless the picture is shorter. If StripInputBytes gave
    // 4,000,000 for rows of 12,000 bytes, a strip would have 333 rows, and a height of 1000 would
    // make (1000 + 332) / 333 = 4 strips, the last of one row.
    const auto stripRows = static_cast<uint32_t>(std::min<uint64_t>(
        std::max<uint32_t>(1, shape.height),
        std::max<uint64_t>(kMinimumStripRows,
                           StripInputBytes(uint64_t(shape.height) * rowBytes) / rowBytes)));
    const std::size_t count = (uint64_t(shape.height) + stripRows - 1) / stripRows;
    std::vector<DeflatedRows> sums(count);
    // 1 is the Adler-32 sum of no bytes, the neutral start for combining.
    uLong adler = 1;
    RunOrderedStrips(
        count, threads,
        [&](std::size_t index) {
            const auto first = static_cast<uint32_t>(index * stripRows);
            const uint32_t end = std::min(shape.height, first + stripRows);
            DeflatedRows& strip = sums[index];
            // The stream header goes ahead of the first strip's data, so `deflate` must append to
            // the vector. It stays out of the Adler-32 sum, which covers uncompressed bytes only.
            if (index == 0) {
                strip.deflated.assign(std::begin(kZlibHeader), std::end(kZlibHeader));
            }
            deflate(first, end, index + 1 == count, strip);
            // Only the bytes leave; the sum and length stay in `sums` for the writing step.
            StripBytes bytes = std::move(strip.deflated);
            strip.deflated = {};
            return bytes;
        },
        [&](std::size_t index, StripBytes& bytes) {
            // Combining depends on order, so strips must arrive from first to last. The length is
            // that of the filtered rows, not of the deflated bytes.
            adler = adler32_combine(adler, sums[index].adler, static_cast<z_off_t>(sums[index].length));
            WriteIdat(file, bytes);
        });
    // The checksum is known only after the last strip, so it gets an IDAT chunk of its own.
    std::vector<uint8_t> checksum;
    PutBigEndian32(checksum, static_cast<uint32_t>(adler));
    WriteIdat(file, checksum);
    WriteChunk(file, "IEND", nullptr, 0);
}

}  // namespace

void WritePng(const Image::RgbImage& image, Files::AtomicFile& file, const PngOptions& options) {
    const PngShape shape{image.Width(), image.Height(), image.Channels(), image.BitDepth()};
    WritePngStrips(file, shape, options, [&](uint32_t first, uint32_t end, bool last, DeflatedRows& out) {
        DeflatePngBand(image, options.compressionLevel, first, end, last, out);
    });
}

void WritePngFile(const Image::RgbImage& image, const std::string& path, const PngOptions& options) {
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) { WritePng(image, file, options); });
}

void WritePng(const Pixels::RgbRows& rows, Files::AtomicFile& file, const PngOptions& options) {
    // Rows already in memory as one picture are deflated from it directly, without a copy for each
    // strip.
    if (const Image::RgbImage* whole = rows.Whole()) {
        WritePng(*whole, file, options);
        return;
    }
    const PngShape shape{rows.Width(), rows.Height(), rows.Channels(), rows.BitDepth()};
    WritePngStrips(file, shape, options, [&](uint32_t first, uint32_t end, bool last, DeflatedRows& out) {
        // The row above the strip too: the Up filter of its first row needs it.
        const uint32_t from = first == 0 ? 0 : first - 1;
        // For rows 333 to 666, `from` is 332: the band holds 334 rows, and rows 1 to 334 of it are
        // deflated. Row 0 only feeds the filter.
        Image::RgbImage band = rows.MakeBand(end - from);
        rows.Fill(from, band);
        DeflatePngBand(band, options.compressionLevel, first - from, end - from, last, out);
    });
}

void WritePngFile(const Pixels::RgbRows& rows, const std::string& path, const PngOptions& options) {
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) { WritePng(rows, file, options); });
}

}  // namespace Tessellix::Formats
