/*
 * Codes a tall JPEG as separate strips and joins them into one scan. The coder's state resets at
 * each restart marker, so the strips' data can follow one another when each strip holds exactly
 * one restart interval of MCUs; the last may be shorter. PlanJpegStrips chooses the strip height,
 * the caller's `encode` returns each strip as a whole JPEG, and LayoutOf finds the parts to keep.
 * Strips must be written in order, as each write appends.
 */
#include "App/Formats/JpegStrips.h"

#include <algorithm>
#include <string>

#include "App/Image/ImageError.h"
#include "Proc/CodecParsers/ByteCursor.h"

namespace Tessellix::Formats {
namespace {

constexpr uint32_t kMaxRestartInterval = 65535;

constexpr uint8_t kSoi = 0xd8;
constexpr uint8_t kEoi = 0xd9;
constexpr uint8_t kSos = 0xda;
constexpr uint8_t kDri = 0xdd;
constexpr uint8_t kRst0 = 0xd0;

bool IsStartOfFrame(uint8_t marker) {
    // Three markers in this range are no frame headers: Huffman tables (0xc4), a reserved one
    // (0xc8) and arithmetic conditioning (0xcc).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

[[noreturn]] void Unjoinable(const char* what) {
    throw Image::ImageError(std::string("cannot join the JPEG's strips: ") + what);
}

// Where a strip's parts are: [0, headerEnd) the markers up to the end of the SOS header,
// [headerEnd, size - 2) the entropy-coded data, then EOI; `frame` and `scan` the offsets of the SOF
// and SOS segments.
struct StripLayout {
    std::size_t frame = 0;
    std::size_t scan = 0;
    std::size_t headerEnd = 0;
};

StripLayout LayoutOf(const StripBytes& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != kSoi || jpeg[jpeg.size() - 2] != 0xff ||
        jpeg[jpeg.size() - 1] != kEoi) {
        Unjoinable("a strip is not a whole JPEG");
    }
    StripLayout layout;
    bool frame = false;
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        if (jpeg[at] != 0xff) {
            Unjoinable("a strip's markers are broken");
        }
        const uint8_t marker = jpeg[at + 1];
        const std::size_t length = Quillo::Proc::CodecParsers::LoadBigEndian16(jpeg.data() + at + 2);
        // The length counts its own two bytes but not the marker's, and the segment must end
        // before the two bytes of EOI.
        if (length < 2 || at + 2 + length > jpeg.size() - 2) {
            Unjoinable("a strip's segment runs past its end");
        }
        if (IsStartOfFrame(marker)) {
            // Seven bytes cover the length, precision, height and width, so the height that
            // WriteJpegStrips overwrites is there.
            if (length < 7) {
                Unjoinable("a strip's frame header is too short");
            }
            layout.frame = at;
            frame = true;
        } else if (marker == kDri) {
            // The joined file has one interval, set by WriteJpegStrips, which also numbers the
            // restart markers.
            Unjoinable("a strip has restart markers of its own");
        }
        if (marker == kSos) {
            if (!frame) {
                Unjoinable("a strip has no frame header");
            }
            layout.scan = at;
            layout.headerEnd = at + 2 + length;
            return layout;
        }
        at += 2 + length;
    }
    Unjoinable("a strip has no scan");
}

}  // namespace

JpegStripPlan PlanJpegStrips(uint32_t height, uint32_t mcuHeight, uint32_t mcuColumns,
                             std::size_t bytesPerRow) {
    JpegStripPlan plan;
    plan.stripRows = height;
    // Zero would be a divisor below, and with more columns than the limit not even one MCU row
    // fits an interval.
    if (mcuHeight == 0 || mcuColumns == 0 || mcuColumns > kMaxRestartInterval) {
        return plan;
    }
    const uint64_t mcuRows = (uint64_t(height) + mcuHeight - 1) / mcuHeight;
    const std::size_t mcuRowBytes = std::max<std::size_t>(1, bytesPerRow * mcuHeight);
    uint64_t perStrip = std::max<uint64_t>(1, StripInputBytes(uint64_t(height) * bytesPerRow) / mcuRowBytes);
    // A strip's MCUs must fit the 16-bit DRI field: with 100 MCU columns a strip has at most 655
    // MCU rows.
    perStrip = std::clamp<uint64_t>(perStrip, 1, kMaxRestartInterval / mcuColumns);
    if (perStrip >= mcuRows) {
        return plan;
    }
    // For 1000 rows, MCUs 16 high and 20 MCU rows a strip, 63 MCU rows give 4 strips of 320, 320,
    // 320 and 40 rows.
    plan.stripRows = static_cast<uint32_t>(perStrip * mcuHeight);
    plan.count = static_cast<std::size_t>((mcuRows + perStrip - 1) / perStrip);
    return plan;
}

void WriteJpegStrips(Files::AtomicFile& file, uint32_t height, uint32_t mcuHeight, uint32_t mcuColumns,
                     std::size_t bytesPerRow, unsigned threads,
                     const std::function<StripBytes(uint32_t first, uint32_t rows, bool header)>& encode) {
    WriteJpegStrips([&file](const void* data, std::size_t size) { file.Write(data, size); }, height,
                    mcuHeight, mcuColumns, bytesPerRow, threads, encode);
}

void WriteJpegStrips(const ByteSink& file, uint32_t height, uint32_t mcuHeight, uint32_t mcuColumns,
                     std::size_t bytesPerRow, unsigned threads,
                     const std::function<StripBytes(uint32_t first, uint32_t rows, bool header)>& encode) {
    const JpegStripPlan plan = PlanJpegStrips(height, mcuHeight, mcuColumns, bytesPerRow);
    const auto rowsOf = [&](std::size_t index) {
        const uint32_t first = static_cast<uint32_t>(index * plan.stripRows);
        return std::make_pair(first, std::min(plan.stripRows, height - first));
    };
    if (plan.count == 1) {
        const StripBytes whole = encode(0, height, true);
        file(whole.data(), whole.size());
        return;
    }
    // The MCUs of one full strip: 320 rows of MCUs 16 high, in 100 columns, give 20 x 100 = 2000.
    const uint32_t interval = (plan.stripRows / mcuHeight) * mcuColumns;
    RunOrderedStrips(
        plan.count, threads,
        [&](std::size_t index) {
            const auto [first, rows] = rowsOf(index);
            return encode(first, rows, index == 0);
        },
        [&](std::size_t index, StripBytes& jpeg) {
            const StripLayout layout = LayoutOf(jpeg);
            if (index == 0) {
                // The frame header holds the strip's height; the file's is the picture's.
                jpeg[layout.frame + 5] = static_cast<uint8_t>(height >> 8);
                // Offsets 5 and 6 follow the marker (2 bytes), the length (2) and the precision
                // (1); the height is big-endian.
                jpeg[layout.frame + 6] = static_cast<uint8_t>(height);
                // DRI goes just before the scan header.
                const std::size_t sos = layout.scan;
                const uint8_t dri[6] = {
                    0xff, kDri, 0, 4, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)};
                file(jpeg.data(), sos);
                file(dri, sizeof dri);
                // Stops before the strip's own EOI, which would end the picture early; one EOI is
                // written after the last strip.
                file(jpeg.data() + sos, jpeg.size() - 2 - sos);
            } else {
                // The markers cycle through eight numbers: RST0 precedes strip 1, RST7 strip 8,
                // and RST0 again strip 9.
                const uint8_t restart[2] = {0xff, static_cast<uint8_t>(kRst0 + ((index - 1) & 7))};
                file(restart, sizeof restart);
                // The strip's own tables are dropped with its header, so it must have been coded
                // with the same tables as strip 0.
                file(jpeg.data() + layout.headerEnd, jpeg.size() - 2 - layout.headerEnd);
            }
            if (index + 1 == plan.count) {
                const uint8_t eoi[2] = {0xff, kEoi};
                file(eoi, sizeof eoi);
            }
        });
}

}  // namespace Tessellix::Formats
