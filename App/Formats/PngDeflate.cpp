/*
 * Filters and compresses one band of a picture's rows for a PNG, so that bands can be coded apart
 * and their outputs joined in order. DeflatePngBand turns rows into file bytes, applies the Up
 * filter and feeds the result in steps to a BandDeflater. That appends raw deflate data to the
 * caller's DeflatedRows and keeps the checksum and length of the uncompressed bytes beside it.
 */
#include "App/Formats/PngDeflate.h"

#include <zlib.h>

#include <string>

#include "App/Image/ImageError.h"

namespace Tessellix::Formats {
namespace {

constexpr uint8_t kUpFilter = 2;
constexpr uint32_t kRowsPerStep = 32;
constexpr std::size_t kOutputStep = 1 << 18;

// The row's bytes as the file stores them (16-bit samples big-endian).
void FileBytes(const Image::RgbImage& image, uint32_t y, uint8_t* out) {
    if (image.BitDepth() == 8) {
        std::copy(image.Row(y), image.Row(y) + image.RowBytes(), out);
        return;
    }
    const uint16_t* row = image.Row16(y);
    for (std::size_t i = 0; i < image.RowBytes() / 2; ++i) {
        // Shifting gives the high byte first whatever the machine's byte order: 0x1234 becomes
        // 0x12, 0x34.
        out[2 * i] = static_cast<uint8_t>(row[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(row[i]);
    }
}

class BandDeflater {
public:
    BandDeflater(int level, DeflatedRows& band) : m_band(band) {
        // Negative window bits ask for raw deflate without zlib's header and trailer, which would
        // otherwise stand between joined bands.
        if (deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw Image::ImageError("cannot start zlib compression");
        }
    }
    ~BandDeflater() { deflateEnd(&m_stream); }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    void Add(uint8_t* data, std::size_t size, int flush) {
        // Taken over the filtered bytes before compression, as a zlib stream's checksum is. It
        // carries on from the value already in the band.
        m_band.adler = adler32(m_band.adler, data, static_cast<uInt>(size));
        m_band.length += size;
        m_stream.next_in = data;
        m_stream.avail_in = static_cast<uInt>(size);
        // Each pass adds room for kOutputStep bytes and trims what was not used. A full buffer may
        // mean more output is pending, so the call is repeated: 300000 bytes come as 262144 and
        // then 37856.
        do {
            const std::size_t used = m_band.deflated.size();
            m_band.deflated.resize(used + kOutputStep);
            m_stream.next_out = m_band.deflated.data() + used;
            m_stream.avail_out = static_cast<uInt>(kOutputStep);
            const int result = deflate(&m_stream, flush);
            m_band.deflated.resize(used + kOutputStep - m_stream.avail_out);
            if (result == Z_STREAM_ERROR) {
                throw Image::ImageError("zlib compression failed");
            }
        } while (m_stream.avail_out == 0 || m_stream.avail_in != 0);
    }

private:
    DeflatedRows& m_band;
    z_stream m_stream = {};
};

}  // namespace

void DeflatePngBand(const Image::RgbImage& image, int level, uint32_t first, uint32_t end, bool last,
                    DeflatedRows& band) {
    const std::size_t rowBytes = image.RowBytes();
    std::vector<uint8_t> previous(rowBytes, 0);
    std::vector<uint8_t> current(rowBytes);
    // Starting from the real row above gives the same filtered bytes as a single pass over the
    // picture. Row 0 is filtered against zeros.
    if (first > 0) {
        FileBytes(image, first - 1, previous.data());
    }
    std::vector<uint8_t> filtered;
    filtered.reserve((rowBytes + 1) * kRowsPerStep);
    BandDeflater deflater(level, band);
    for (uint32_t y = first; y < end; ++y) {
        FileBytes(image, y, current.data());
        filtered.push_back(kUpFilter);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The difference wraps modulo 256, which a decoder undoes by adding: 10 - 250 is
            // stored as 16.
            filtered.push_back(static_cast<uint8_t>(current[i] - previous[i]));
        }
        // The row just filtered becomes the one above the next, and the other buffer is
        // overwritten on the next turn.
        current.swap(previous);
        const bool lastStep = y + 1 == end;
        if (lastStep || filtered.size() >= (rowBytes + 1) * kRowsPerStep) {
            // A band ends byte-aligned with a non-final block, except the picture's last band.
            const int flush = !lastStep ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
            deflater.Add(filtered.data(), filtered.size(), flush);
            filtered.clear();
        }
    }
}

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace Tessellix::Formats
