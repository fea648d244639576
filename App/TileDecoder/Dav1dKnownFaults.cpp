/*
 * Keeps dav1d away from a fault in its AVX-512 code for the chroma Wiener filter. The first
 * defence is for the whole process: if the library version and the CPU allow the fault,
 * AvoidDav1dWienerFault masks that instruction set. Where the library offers no such mask,
 * FindDav1dWienerFault is the second: it walks the OBUs, keeps the latest sequence header, reads
 * frame headers up to the loop restoration parameters and returns a reason to refuse the data, or
 * an empty string. The header has no markers to resynchronise on, so each field must be read with
 * its exact length and condition, even when its value is dropped.
 */
#include "App/TileDecoder/Dav1dKnownFaults.h"

#include <algorithm>
#include <cstdio>

#include <dlfcn.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

extern "C" {
#include <dav1d/dav1d.h>
}

#include "Host/BitIO.h"
#include "Host/Exception.h"

namespace Tessellix::TileDecoder {
namespace {

using Quillo::Core::DataBitInput;
using Quillo::Core::DataInputMemory;

// OBU types (AV1 6.2.2).
constexpr unsigned kObuSequenceHeader = 1;
constexpr unsigned kObuFrameHeader = 3;
constexpr unsigned kObuFrame = 6;
// frame_type (AV1 6.8.2).
constexpr unsigned kKeyFrame = 0;
constexpr unsigned kIntraOnlyFrame = 2;
constexpr unsigned kSwitchFrame = 3;

// The sequences in which some frame can meet the fault: only there is a frame header read.
bool FaultPossibleIn(const Dav1dSequenceHeader& seq) {
    // 128-sample superblocks are left out because they raise the unit shift to at least 1, which
    // makes 4:2:0 chroma units at least (256 >> 1) >> 1 = 64 samples, never the 32 that
    // Dav1dWienerStoreFaults looks for.
    return seq.hbd == 0 && seq.layout == DAV1D_PIXEL_LAYOUT_I420 && seq.sb128 == 0 && seq.restoration != 0;
}

// The smallest k for which block << k reaches target: 64 and 100 give 1, and a target no larger
// than block gives 0. A block of 0 would never end the loop.
unsigned TileLog2(unsigned block, unsigned target) {
    unsigned k = 0;
    while ((block << k) < target) {
        ++k;
    }
    return k;
}

// Reads the header's coded number types in sequence. F is also called with 0 bits (from Ns(1), or
// for order hints the sequence does not use) and must then consume nothing.
class Bits {
public:
    Bits(const uint8_t* data, std::size_t size) : m_input(DataInputMemory::Create(data, size)) {}
    unsigned F(unsigned n) { return static_cast<unsigned>(m_input.ReadBits(n)); }
    // An n-bit two's complement number: for n = 7 the bits 1111111 are 127, the sign bit 64 is
    // set, and 127 - 128 gives -1.
    int Su(unsigned n) {
        const int value = static_cast<int>(F(n));
        const int sign = 1 << (n - 1);
        return (value & sign) != 0 ? value - 2 * sign : value;
    }
    // ns(n) (AV1 4.10.7).
    unsigned Ns(unsigned n) {
        // Codes 0 to n - 1 with the shorter codes for the low values. For n = 5, w is 3 and m is
        // 3: two bits of 0, 1 or 2 stand for themselves, while 3 takes one more bit and becomes 3
        // or 4. n must be at least 1.
        unsigned w = 0;
        while ((n >> w) > 1) {
            ++w;
        }
        ++w;
        const unsigned m = (1u << w) - n;
        const unsigned v = F(w - 1);
        return v < m ? v : (v << 1) - m + F(1);
    }

private:
    DataBitInput m_input;
};

// Inter frames are kept apart because their headers depend on earlier frames, whose state is not
// tracked here.
enum class FrameKind { kShownExisting, kIntra, kInter };

// `restoration` is filled in for kIntra only; look at `kind` first.
struct FrameHeader {
    FrameKind kind = FrameKind::kIntra;
    Av1ChromaRestoration restoration;
};

// tile_info() (AV1 5.9.15), for its length only.
void SkipTileInfo(Bits& bits, const Dav1dSequenceHeader& seq, unsigned frameWidth, unsigned frameHeight) {
    // Sizes in units of 4 samples, rounded up to a multiple of 8 samples: a width of 100 gives 26
    // units, and with 64-sample superblocks (26 + 15) >> 4 = 2 columns.
    const unsigned miCols = 2 * ((frameWidth + 7) >> 3);
    const unsigned miRows = 2 * ((frameHeight + 7) >> 3);
    const unsigned sbShift = seq.sb128 != 0 ? 5 : 4;
    const unsigned sbSize = sbShift + 2;
    const unsigned sbCols = (miCols + (1u << sbShift) - 1) >> sbShift;
    const unsigned sbRows = (miRows + (1u << sbShift) - 1) >> sbShift;
    const unsigned maxTileWidthSb = 4096u >> sbSize;
    unsigned maxTileAreaSb = (4096u * 2304u) >> (2 * sbSize);
    const unsigned minLog2TileCols = TileLog2(maxTileWidthSb, sbCols);
    const unsigned maxLog2TileCols = TileLog2(1, std::min(sbCols, 64u));
    const unsigned maxLog2TileRows = TileLog2(1, std::min(sbRows, 64u));
    const unsigned minLog2Tiles = std::max(minLog2TileCols, TileLog2(maxTileAreaSb, sbRows * sbCols));
    unsigned tileColsLog2 = 0;
    unsigned tileRowsLog2 = 0;
    if (bits.F(1) != 0) {  // uniform_tile_spacing_flag
        tileColsLog2 = minLog2TileCols;
        // The limit is tested before the bit is read, since no bit is coded once the limit is
        // reached. Each 1 doubles the number of columns; the rows below follow the same scheme.
        while (tileColsLog2 < maxLog2TileCols && bits.F(1) != 0) {
            ++tileColsLog2;
        }
        tileRowsLog2 = minLog2Tiles > tileColsLog2 ? minLog2Tiles - tileColsLog2 : 0;
        while (tileRowsLog2 < maxLog2TileRows && bits.F(1) != 0) {
            ++tileRowsLog2;
        }
    } else {
        // Explicit tile sizes. The columns must be read first, because the widest one bounds the
        // tile height and so the number of bits in each row size. Every size is at least 1, so the
        // division below has a nonzero divisor.
        unsigned widestTileSb = 0;
        unsigned tileCols = 0;
        for (unsigned start = 0; start < sbCols; ++tileCols) {
            const unsigned size = bits.Ns(std::min(sbCols - start, maxTileWidthSb)) + 1;
            widestTileSb = std::max(widestTileSb, size);
            start += size;
        }
        tileColsLog2 = TileLog2(1, tileCols);
        maxTileAreaSb = minLog2Tiles > 0 ? (sbRows * sbCols) >> (minLog2Tiles + 1) : sbRows * sbCols;
        const unsigned maxTileHeightSb = std::max(maxTileAreaSb / widestTileSb, 1u);
        unsigned tileRows = 0;
        for (unsigned start = 0; start < sbRows; ++tileRows) {
            start += bits.Ns(std::min(sbRows - start, maxTileHeightSb)) + 1;
        }
        tileRowsLog2 = TileLog2(1, tileRows);
    }
    // A frame of one tile codes neither field.
    if (tileColsLog2 > 0 || tileRowsLog2 > 0) {
        bits.F(tileRowsLog2 + tileColsLog2);  // context_update_tile_id
        bits.F(2);                            // tile_size_bytes_minus_1
    }
}

int ReadDeltaQ(Bits& bits) {
    return bits.F(1) != 0 ? bits.Su(7) : 0;
}

// uncompressed_header() (AV1 5.9.2) as far as lr_params(), for a key or intra-only frame; an inter
// frame is only named. Throws Quillo::Exception when the header ends early.
FrameHeader ReadFrameHeader(Bits& bits, const Dav1dSequenceHeader& seq, unsigned temporalId,
                            unsigned spatialId) {
    FrameHeader header;
    // These values hold when the header does not code the fields: a reduced still picture is a
    // shown key frame. errorResilient also keeps its 1 for switch frames and shown key frames,
    // which have no bit for it.
    unsigned frameType = kKeyFrame;
    unsigned showFrame = 1;
    unsigned errorResilient = 1;
    if (seq.reduced_still_picture_header == 0) {
        if (bits.F(1) != 0) {  // show_existing_frame: nothing is decoded
            header.kind = FrameKind::kShownExisting;
            return header;
        }
        frameType = bits.F(2);
        showFrame = bits.F(1);
        if (showFrame != 0 && seq.decoder_model_info_present != 0 && seq.equal_picture_interval == 0) {
            bits.F(static_cast<unsigned>(seq.frame_presentation_delay_length));  // temporal_point_info
        }
        if (showFrame == 0) {
            bits.F(1);  // showable_frame
        }
        if (frameType != kSwitchFrame && !(frameType == kKeyFrame && showFrame != 0)) {
            errorResilient = bits.F(1);
        }
    }
    if (frameType != kKeyFrame && frameType != kIntraOnlyFrame) {
        header.kind = FrameKind::kInter;
        return header;
    }
    const unsigned disableCdfUpdate = bits.F(1);
    // Anything but DAV1D_ADAPTIVE is the sequence's fixed choice, and the frame then spends no bit
    // on it.
    const unsigned allowScreenContentTools = seq.screen_content_tools == DAV1D_ADAPTIVE
                                                 ? bits.F(1)
                                                 : static_cast<unsigned>(seq.screen_content_tools);
    if (allowScreenContentTools != 0 && seq.force_integer_mv == DAV1D_ADAPTIVE) {
        bits.F(1);  // force_integer_mv
    }
    if (seq.frame_id_numbers_present != 0) {
        bits.F(static_cast<unsigned>(seq.frame_id_n_bits));  // current_frame_id
    }
    const unsigned frameSizeOverride = seq.reduced_still_picture_header != 0 ? 0 : bits.F(1);
    const unsigned orderHintBits = seq.order_hint != 0 ? static_cast<unsigned>(seq.order_hint_n_bits) : 0;
    bits.F(orderHintBits);  // order_hint; an intra frame has no primary_ref_frame
    if (seq.decoder_model_info_present != 0 && bits.F(1) != 0) {  // buffer_removal_time_present_flag
        for (int op = 0; op < seq.num_operating_points; ++op) {
            const auto& point = seq.operating_points[op];
            if (point.decoder_model_param_present == 0) {
                continue;
            }
            const unsigned idc = static_cast<unsigned>(point.idc);
            // The low 8 bits of idc name temporal layers and the bits from 8 up spatial layers.
            // The delay is coded only for operating points that include this OBU's layers, or for
            // all when idc is 0, which is why the layer ids are passed in.
            if (idc == 0 || (((idc >> temporalId) & 1) != 0 && ((idc >> (spatialId + 8)) & 1) != 0)) {
                bits.F(static_cast<unsigned>(seq.buffer_removal_delay_length));
            }
        }
    }
    // A shown key frame refreshes all 8 references, so its flags are implied and not coded.
    const unsigned refreshFrameFlags = frameType == kKeyFrame && showFrame != 0 ? 0xffu : bits.F(8);
    if (refreshFrameFlags != 0xffu && errorResilient != 0 && orderHintBits != 0) {
        for (int i = 0; i < 8; ++i) {
            bits.F(orderHintBits);  // ref_order_hint
        }
    }
    // frame_size(), superres_params(), render_size()
    unsigned upscaledWidth = static_cast<unsigned>(seq.max_width);
    unsigned frameHeight = static_cast<unsigned>(seq.max_height);
    if (frameSizeOverride != 0) {
        upscaledWidth = bits.F(static_cast<unsigned>(seq.width_n_bits)) + 1;
        frameHeight = bits.F(static_cast<unsigned>(seq.height_n_bits)) + 1;
    }
    unsigned frameWidth = upscaledWidth;
    if (seq.super_res != 0 && bits.F(1) != 0) {
        // The denominator runs from 9 to 16: at 16, a width of 1920 is coded as (15360 + 8) / 16 =
        // 960. The upscaled width is kept too, as restoration works on the picture after
        // super-resolution.
        const unsigned denominator = bits.F(3) + 9;
        frameWidth =
            std::max((upscaledWidth * 8 + denominator / 2) / denominator, std::min(16u, upscaledWidth));
    }
    if (bits.F(1) != 0) {  // render_and_frame_size_different
        bits.F(16);
        bits.F(16);
    }
    // Matters beyond its own bit: with intra block copy the loop filter, CDEF and restoration
    // parameters are all absent.
    const unsigned allowIntrabc = allowScreenContentTools != 0 && upscaledWidth == frameWidth ? bits.F(1) : 0;
    if (seq.reduced_still_picture_header == 0 && disableCdfUpdate == 0) {
        bits.F(1);  // disable_frame_end_update_cdf
    }
    SkipTileInfo(bits, seq, frameWidth, frameHeight);

    // quantization_params()
    const bool monochrome = seq.monochrome != 0;
    const int baseQIdx = static_cast<int>(bits.F(8));
    bool deltasZero = ReadDeltaQ(bits) == 0;
    if (!monochrome) {
        const unsigned diffUvDelta = seq.separate_uv_delta_q != 0 ? bits.F(1) : 0;
        for (unsigned i = 0; i < (diffUvDelta != 0 ? 4u : 2u); ++i) {
            // The read stands left of && so that it happens even when an earlier delta was
            // nonzero; the other way round the bit position would be lost.
            deltasZero = ReadDeltaQ(bits) == 0 && deltasZero;
        }
    }
    if (bits.F(1) != 0) {  // using_qmatrix
        bits.F(4);
        bits.F(4);
        if (seq.separate_uv_delta_q != 0) {
            bits.F(4);
        }
    }
    // segmentation_params(): an intra frame codes its own data.
    bool codedLossless = true;
    if (bits.F(1) != 0) {
        // Value lengths per feature. The first five are signed and take one bit more; the last two
        // have only their flag.
        static constexpr unsigned kFeatureBits[8] = {8, 6, 6, 6, 6, 3, 0, 0};
        for (int segment = 0; segment < 8; ++segment) {
            int qIndex = baseQIdx;
            for (int feature = 0; feature < 8; ++feature) {
                if (bits.F(1) == 0) {
                    continue;
                }
                if (feature < 5) {
                    const int value = bits.Su(1 + kFeatureBits[feature]);
                    if (feature == 0) {
                        // Feature 0 shifts the frame's quantizer index: a base of 100 with -120
                        // gives 0, which can make the segment lossless.
                        qIndex = std::clamp(baseQIdx + std::clamp(value, -255, 255), 0, 255);
                    }
                } else {
                    bits.F(kFeatureBits[feature]);
                }
            }
            // One segment with a nonzero index is enough to make the frame lossy; a segment
            // without features counts with the base index.
            codedLossless = codedLossless && qIndex == 0 && deltasZero;
        }
    } else {
        codedLossless = baseQIdx == 0 && deltasZero;
    }
    // delta_q_params(), delta_lf_params()
    if (baseQIdx > 0 && bits.F(1) != 0) {
        bits.F(2);
        if (allowIntrabc == 0 && bits.F(1) != 0) {
            bits.F(2);
            bits.F(1);
        }
    }
    // The two flags differ under super-resolution: a lossless frame that is upscaled has no loop
    // filter parameters but can still have restoration ones.
    const bool allLossless = codedLossless && frameWidth == upscaledWidth;
    if (!codedLossless && allowIntrabc == 0) {
        // loop_filter_params()
        const unsigned level0 = bits.F(6);
        const unsigned level1 = bits.F(6);
        // Chroma levels are coded only when a luma level is nonzero.
        if (!monochrome && (level0 != 0 || level1 != 0)) {
            bits.F(6);
            bits.F(6);
        }
        bits.F(3);
        if (bits.F(1) != 0 && bits.F(1) != 0) {  // loop_filter_delta_enabled, loop_filter_delta_update
            for (int i = 0; i < 10; ++i) {
                if (bits.F(1) != 0) {
                    bits.F(7);
                }
            }
        }
        // cdef_params()
        if (seq.cdef != 0) {
            bits.F(2);
            const unsigned cdefBits = bits.F(2);
            // One to eight strength entries, each 6 bits for luma and 6 more for chroma.
            for (unsigned i = 0; i < (1u << cdefBits); ++i) {
                bits.F(monochrome ? 6 : 12);
            }
        }
    }
    Av1ChromaRestoration& restoration = header.restoration;
    restoration.bitDepth = seq.hbd == 0 ? 8 : seq.hbd == 1 ? 10 : 12;
    restoration.subsampledX = seq.ss_hor != 0;
    restoration.subsampledY = seq.ss_ver != 0;
    restoration.upscaledWidth = upscaledWidth;
    if (allLossless || allowIntrabc != 0 || seq.restoration == 0) {
        return header;
    }
    // lr_params(): lr_type 1 is switchable, 2 Wiener, 3 self-guided.
    bool usesLr = false;
    bool usesChromaLr = false;
    for (int plane = 0; plane < (monochrome ? 1 : 3); ++plane) {
        const unsigned type = bits.F(2);
        usesLr = usesLr || type != 0;
        usesChromaLr = usesChromaLr || (plane > 0 && type != 0);
        // A switchable plane may pick the Wiener filter for any of its units, so it counts as
        // using it.
        restoration.chromaWiener = restoration.chromaWiener || (plane > 0 && (type == 1 || type == 2));
    }
    if (!usesLr) {
        return header;
    }
    // With 64-sample superblocks the codes 0, 10 and 11 give shifts 0, 1 and 2, for luma units of
    // 64, 128 and 256 samples.
    unsigned shift = bits.F(1);
    if (seq.sb128 != 0) {
        ++shift;
    } else if (shift != 0) {
        shift += bits.F(1);
    }
    const unsigned uvShift =
        restoration.subsampledX && restoration.subsampledY && usesChromaLr ? bits.F(1) : 0;
    // A shift of 0 with uvShift 1 gives (256 >> 2) >> 1 = 32, the unit size that matters to the
    // fault. 0 says that no chroma plane is restored.
    restoration.chromaUnitSize = usesChromaLr ? (256u >> (2 - shift)) >> uvShift : 0;
    return header;
}

unsigned MajorMinorVersion() {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(dav1d_version(), "%u.%u", &major, &minor) != 2) {
        return 0;  // unknown: taken as affected
    }
    // Puts the version into one comparable number: 1.0 is 1000, 1.1 is 1001 and 0.9 is 9.
    return major * 1000 + minor;
}

// dav1d's own test for its AVX-512 (Ice Lake) functions: the CPU's features and the OS's saving of
// the ZMM and opmask state.
bool CpuRunsDav1dAvx512() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // This test has to come before xgetbv, which is an illegal instruction when the OS has not
    // enabled OSXSAVE.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & 0x18000000u) != 0x18000000u) {  // OSXSAVE, AVX
        return false;
    }
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 0xe6u) != 0xe6u) {  // XMM, YMM, opmask, ZMM
        return false;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return false;
    }
    return (b & 0xd0230128u) == 0xd0230128u && (c & 0x00005f42u) == 0x00005f42u;
#else
    return false;
#endif
}

}  // namespace

bool Dav1dWienerStoreFaults(const Av1ChromaRestoration& frame) {
    if (frame.bitDepth != 8 || !frame.subsampledX || !frame.subsampledY || frame.chromaUnitSize != 32 ||
        !frame.chromaWiener) {
        return false;
    }
    // Half the width, rounded up. The fault needs 1 to 15 samples beyond a multiple of 64: an
    // upscaled width of 129 gives 65 and matches, 128 gives 64 and 160 gives 80, which do not.
    const unsigned chromaWidth = (frame.upscaledWidth + 1) >> 1;
    return chromaWidth >= 64 && chromaWidth % 64 >= 1 && chromaWidth % 64 <= 15;
}

bool Dav1dWienerFaultPossibleHere() {
    // Worked out once per process, as neither the library nor the CPU changes. Versions from 1.1
    // on are taken as unaffected and skip the CPU test.
    static const bool possible = MajorMinorVersion() < 1001 && CpuRunsDav1dAvx512();
    return possible;
}

bool AvoidDav1dWienerFault() {
    // True means that no data needs checking, either because the fault cannot occur here or
    // because the mask is set. The static makes the lookup and the masking happen once, even with
    // several threads calling.
    static const bool avoided = [] {
        if (!Dav1dWienerFaultPossibleHere()) {
            return true;
        }
        // Exported by the library for its own tools, though in no installed header; looked up so
        // that a library without it still loads.
        using SetMask = void (*)(unsigned);
        const auto setMask = reinterpret_cast<SetMask>(dlsym(RTLD_DEFAULT, "dav1d_set_cpu_flags_mask"));
        if (setMask == nullptr) {
            return false;
        }
        constexpr unsigned kAvx512Icl = 1u << 4;  // DAV1D_X86_CPU_FLAG_AVX512ICL
        // Clears this one flag only, so dav1d goes on using the other instruction sets the CPU
        // has.
        setMask(~kAvx512Icl);
        return true;
    }();
    return avoided;
}

std::string FindDav1dWienerFault(const uint8_t* data, std::size_t size) {
    Dav1dSequenceHeader seq{};
    bool haveSequence = false;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t start = at;
        const unsigned header = data[at++];
        // For example 0x32 is type 6 (a frame) with the size bit set and no extension byte.
        const unsigned type = (header >> 3) & 15;
        unsigned temporalId = 0;
        unsigned spatialId = 0;
        if ((header & 4) != 0) {  // obu_extension_flag
            if (at >= size) {
                break;
            }
            temporalId = data[at] >> 5;
            spatialId = (data[at] >> 3) & 3;
            ++at;
        }
        // An OBU without a size field reaches to the end of the data.
        std::size_t payload = size - at;
        if ((header & 2) != 0) {  // obu_has_size_field: leb128
            uint64_t value = 0;
            int i = 0;
            // Seven bits per byte, lowest first, until a byte without the top bit: 0xAC 0x02 is 44
            // + 2 * 128 = 300.
            for (; i < 8 && at < size; ++i) {
                value |= static_cast<uint64_t>(data[at] & 0x7f) << (7 * i);
                if ((data[at++] & 0x80) == 0) {
                    break;
                }
            }
            // Compared in 64 bits before the cast, so that `end` can neither wrap nor pass the end
            // of the data.
            if (i == 8 || value > size - at) {
                break;  // dav1d refuses it
            }
            payload = static_cast<std::size_t>(value);
        }
        const std::size_t end = at + payload;
        if (type == kObuSequenceHeader) {
            // Parsed from the OBU's own header byte, which the library's parser expects. A failed
            // parse also clears an earlier success, so no frame is read against a half-filled
            // header.
            haveSequence = dav1d_parse_sequence_header(&seq, data + start, end - start) == 0;
        } else if ((type == kObuFrameHeader || type == kObuFrame) && haveSequence && FaultPossibleIn(seq)) {
            FrameHeader frame;
            try {
                Bits bits(data + at, payload);
                frame = ReadFrameHeader(bits, seq, temporalId, spatialId);
            } catch (const Quillo::Exception&) {
                break;  // a header that ends early is refused by dav1d
            }
            const std::string version = dav1d_version();
            if (frame.kind == FrameKind::kInter) {
                // The restoration parameters of an inter frame are not known here, so it is
                // refused instead of being let through unchecked.
                return "an AV1 inter frame in a sequence with loop restoration at 8 bits 4:2:0 cannot be "
                       "checked "
                       "for a fault of libdav1d " +
                       version + "'s AVX-512 code, and is not decoded (a newer libdav1d decodes it)";
            }
            // A frame that only shows an existing one decodes nothing and passes.
            if (frame.kind == FrameKind::kIntra && Dav1dWienerStoreFaults(frame.restoration)) {
                return "libdav1d " + version +
                       "'s AVX-512 code cannot decode safely this AV1 frame's chroma Wiener restoration "
                       "(32-sample "
                       "units at a chroma width of " +
                       std::to_string((frame.restoration.upscaledWidth + 1) >> 1) +
                       "); a newer libdav1d decodes it";
            }
        }
        at = end;
    }
    // Also reached when the walk stopped early at malformed data, so an empty result does not mean
    // that the data is valid.
    return {};
}

}  // namespace Tessellix::TileDecoder
