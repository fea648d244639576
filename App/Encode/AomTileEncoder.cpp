/*
 * Codes picture tiles with libaom as key frames and keeps each one's OBUs together with the 'av1C'
 * record they share. The constructor checks the settings, opens the codec and allocates one input
 * image, which Encode refills for its tile. Encode and Finish both collect output through Drain,
 * which validates the packets and appends them to m_tiles. Finish comes last: it flushes the
 * codec, compares the tiles received with the m_sent count and moves the results out.
 */
#include "App/Encode/AomTileEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <aom/aom_encoder.h>
#include <aom/aomcx.h>

#include "App/Encode/Av1Units.h"
#include "App/System/Resources.h"

namespace Tessellix::Encode {
namespace {

// AV1's profiles (AV1 Annex A.2): Main takes 4:2:0 and 4:0:0 up to 10 bits, High 4:4:4 up to 10
// bits, Professional 4:2:2 and 12 bits.
unsigned ProfileOf(const Image::YuvLayout& layout) {
    // Bit depth is tested first because 12 bits needs profile 2 whatever the chroma; 4:4:4 at 12
    // bits would otherwise fall through to 1. Monochrome at 8 or 10 bits ends at 0.
    if (layout.bitDepth == 12 ||
        (layout.components == 3 && layout.chromaShiftX == 1 && layout.chromaShiftY == 0)) {
        return 2;
    }
    return layout.components == 3 && layout.chromaShiftX == 0 ? 1 : 0;
}

aom_img_fmt_t ImageFormatOf(const Image::YuvLayout& layout) {
    // Monochrome pictures go in as 4:2:0 with neutral chroma, which the encoder ignores.
    aom_img_fmt_t format = AOM_IMG_FMT_I420;
    if (layout.components == 3 && layout.chromaShiftX == 0) {
        format = AOM_IMG_FMT_I444;
    } else if (layout.components == 3 && layout.chromaShiftY == 0) {
        format = AOM_IMG_FMT_I422;
    }
    // The flag makes libaom read each sample as 16 bits, for 10-bit and 12-bit layouts alike. The
    // same depth test picks the codec's init flag in the constructor, and the two must agree.
    return layout.bitDepth > 8 ? static_cast<aom_img_fmt_t>(format | AOM_IMG_FMT_HIGHBITDEPTH) : format;
}

}  // namespace

// A linear map rounded to the nearest step by the added 50: quality 50 gives (3150 + 50) / 100 =
// 32, quality 60 gives 25, and the ends give 63 and 0. Values outside 0 to 100 are clamped rather
// than refused.
int Av1Quantizer(int quality) {
    const int q = std::clamp(quality, 0, 100);
    return ((100 - q) * 63 + 50) / 100;
}

bool AomLayoutSupported(const Image::YuvLayout& layout) {
    const bool depth = layout.bitDepth == 8 || layout.bitDepth == 10 || layout.bitDepth == 12;
    // Requiring the vertical shift not to exceed the horizontal one rules out chroma halved only
    // vertically (4:4:0), for which ImageFormatOf has no format.
    const bool chroma = layout.components == 1 || (layout.components == 3 && layout.chromaShiftX <= 1 &&
                                                   layout.chromaShiftY <= layout.chromaShiftX);
    return depth && chroma;
}

// Owns the codec context and the image, and releases them in its destructor. As m_aom is set
// before the constructor's body runs, an exception there still frees whatever was acquired.
// Copying is disabled because two copies would release the same handles.
struct AomTileEncoder::Aom {
    aom_codec_ctx_t codec{};
    // True only once aom_codec_enc_init has succeeded; until then the context is neither destroyed
    // nor asked for error text.
    bool open = false;
    aom_image_t* image = nullptr;

    Aom() = default;
    Aom(const Aom&) = delete;
    Aom& operator=(const Aom&) = delete;
    ~Aom() {
        if (image != nullptr) {
            aom_img_free(image);
        }
        if (open) {
            aom_codec_destroy(&codec);
        }
    }

    // Adds libaom's error and, if there is one, its detail to the message. Before the codec is
    // open only `what` is reported.
    [[noreturn]] void Fail(const std::string& what) {
        const char* detail = open ? aom_codec_error_detail(&codec) : nullptr;
        throw std::runtime_error("libaom encoder: " + what +
                                 (open ? std::string(": ") + aom_codec_error(&codec) : std::string()) +
                                 (detail != nullptr ? std::string(" (") + detail + ")" : std::string()));
    }

    // aom_codec_control is variadic and reads the value with the type that belongs to the control
    // id, so callers must pass exactly that type. This is why some calls pass 1u and others a
    // plain int.
    template <typename Value>
    void Control(int id, Value value, const char* name) {
        if (aom_codec_control(&codec, id, value) != AOM_CODEC_OK) {
            Fail(std::string("cannot set ") + name);
        }
    }
};

AomTileEncoder::AomTileEncoder(const TileEncoderSettings& settings) : TileEncoder(settings), m_aom(new Aom) {
    const Image::YuvLayout& layout = settings.layout;
    if (!AomLayoutSupported(layout)) {
        throw std::runtime_error("libaom encoder: no picture format for " +
                                 std::to_string(layout.components) + " planes of " +
                                 std::to_string(layout.bitDepth) + " bits");
    }
    if (settings.speed < 0 || settings.speed > 9) {
        throw std::runtime_error("libaom encoder: the speed must be 0 to 9, not " +
                                 std::to_string(settings.speed));
    }
    Aom& a = *m_aom;
    aom_codec_iface_t* iface = aom_codec_av1_cx();
    aom_codec_enc_cfg_t config;
    if (aom_codec_enc_config_default(iface, &config, AOM_USAGE_ALL_INTRA) != AOM_CODEC_OK) {
        a.Fail("this libaom has no all-intra mode");
    }
    config.g_w = settings.tileWidth;
    config.g_h = settings.tileHeight;
    config.g_bit_depth = static_cast<aom_bit_depth_t>(layout.bitDepth);
    config.g_input_bit_depth = static_cast<unsigned>(layout.bitDepth);
    config.g_profile = ProfileOf(layout);
    config.monochrome = layout.components == 1 ? 1 : 0;
    // libaom codes the same bytes on any number of threads above one; on one it takes another path
    // (no row threads), so an encoder gets two at least: the file then does not depend on the CPUs
    // of the machine it was made on, nor on how many tiles share them.
    config.g_threads = std::max(2u, settings.threads != 0 ? settings.threads : System::AvailableCpus());
    // One frame: libaom then writes a still-picture sequence header, reduced (no timing, one
    // operating point) as full_still_picture_hdr 0 asks.
    config.g_limit = 1;
    // A key frame distance of 0 makes every frame a key frame, which Drain insists on.
    config.kf_max_dist = 0;
    config.full_still_picture_hdr = 0;
    config.rc_end_usage = AOM_Q;
    // Lossless overrides the quality. The same quantizer is set as minimum, maximum and, further
    // down, constant-quality level, so rate control has no room to move: quality 50 pins all three
    // at 32.
    const int quantizer = settings.lossless ? 0 : Av1Quantizer(settings.quality);
    config.rc_min_quantizer = static_cast<unsigned>(quantizer);
    config.rc_max_quantizer = static_cast<unsigned>(quantizer);
    if (aom_codec_enc_init(&a.codec, iface, &config, layout.bitDepth > 8 ? AOM_CODEC_USE_HIGHBITDEPTH : 0) !=
        AOM_CODEC_OK) {
        // Fail is not used here, since `open` is still false and it would leave out libaom's
        // reason; the context is read directly instead.
        throw std::runtime_error(
            std::string("libaom encoder refused the settings: ") +
            (a.codec.err_detail != nullptr ? a.codec.err_detail : aom_codec_error(&a.codec)));
    }
    // Set before the first control, so that a control libaom refuses is reported with its error
    // text and the codec is closed.
    a.open = true;
    a.Control(AOME_SET_CPUUSED, settings.speed, "the speed");
    a.Control(AOME_SET_CQ_LEVEL, static_cast<unsigned>(quantizer), "the quantizer");
    if (settings.lossless) {
        a.Control(AV1E_SET_LOSSLESS, 1u, "lossless coding");
    }
    a.Control(AV1E_SET_ROW_MT, 1u, "row threads");
    a.Control(AV1E_SET_COLOR_PRIMARIES, settings.primaries, "the colour primaries");
    a.Control(AV1E_SET_TRANSFER_CHARACTERISTICS, settings.transfer, "the transfer characteristics");
    a.Control(AV1E_SET_MATRIX_COEFFICIENTS, settings.matrix, "the matrix coefficients");
    a.Control(AV1E_SET_COLOR_RANGE, settings.fullRange ? 1 : 0, "the colour range");

    // libaom picks the strides, which can be wider than the tile, so rows must be reached through
    // stride and not through the tile width.
    a.image = aom_img_alloc(nullptr, ImageFormatOf(layout), settings.tileWidth, settings.tileHeight, 16);
    if (a.image == nullptr) {
        throw std::bad_alloc();
    }
    a.image->bit_depth = static_cast<unsigned>(layout.bitDepth);
    a.image->range = settings.fullRange ? AOM_CR_FULL_RANGE : AOM_CR_STUDIO_RANGE;
    a.image->monochrome = layout.components == 1 ? 1 : 0;
    if (layout.components == 1) {
        // Neutral chroma is half the sample range: 128 at 8 bits, 512 at 10 and 2048 at 12.
        const uint32_t middle = 1u << (layout.bitDepth - 1);
        for (int plane = 1; plane < 3; ++plane) {
            // Chroma planes round up, so an odd tile width of 65 has 33 chroma samples per row.
            const uint32_t width = (settings.tileWidth + 1) / 2;
            const uint32_t height = (settings.tileHeight + 1) / 2;
            for (uint32_t y = 0; y < height; ++y) {
                // The stride counts bytes even for 16-bit samples, so the row address is worked
                // out on bytes before the cast to uint16_t.
                uint8_t* row = a.image->planes[plane] + static_cast<std::size_t>(y) * a.image->stride[plane];
                if (layout.bitDepth > 8) {
                    std::fill_n(reinterpret_cast<uint16_t*>(row), width, static_cast<uint16_t>(middle));
                } else {
                    std::fill_n(row, width, static_cast<uint8_t>(middle));
                }
            }
        }
    }
}

AomTileEncoder::~AomTileEncoder() = default;

// Copies the tile at (left, top) into the shared image, overwriting the previous one, then codes
// it as a forced key frame. m_sent serves as the timestamp and rises only after libaom accepts the
// picture. Drain's result is ignored, since a frame that is not ready yet is collected by Finish.
void AomTileEncoder::Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) {
    Aom& a = *m_aom;
    CopyTile(picture, left, top, a.image->planes, a.image->stride);
    if (aom_codec_encode(&a.codec, a.image, static_cast<aom_codec_pts_t>(m_sent), 1, AOM_EFLAG_FORCE_KF) !=
        AOM_CODEC_OK) {
        a.Fail("coding a tile failed");
    }
    ++m_sent;
    Drain();
}

bool AomTileEncoder::Drain() {
    Aom& a = *m_aom;
    bool any = false;
    // A null iterator starts at the first waiting packet, and libaom advances it until no packet
    // is left.
    aom_codec_iter_t iterator = nullptr;
    while (const aom_codec_cx_pkt_t* packet = aom_codec_get_cx_data(&a.codec, &iterator)) {
        if (packet->kind != AOM_CODEC_CX_FRAME_PKT) {
            continue;
        }
        const auto* data = static_cast<const uint8_t*>(packet->data.frame.buf);
        const std::size_t size = packet->data.frame.sz;
        if ((packet->data.frame.flags & AOM_FRAME_IS_KEY) == 0 || !HoldsSequenceHeaderAndFrame(data, size)) {
            throw std::runtime_error(
                "libaom encoder gave a tile that is not a key frame with its sequence header");
        }
        // The packet's buffer belongs to libaom and lasts only until the next coding call, so the
        // OBUs are copied out here.
        std::vector<uint8_t> sample = Av1SampleObus(data, size);
        // The record from the sequence header the frame carries: libaom's global header, asked
        // for before coding, can differ from it in the coding tools it enables.
        const std::vector<uint8_t> header = Av1SequenceHeaderObu(sample.data(), sample.size());
        std::vector<uint8_t> record =
            Heif::WriteAv1CodecConfigurationRecord(Av1cFromSequenceHeader(header.data(), header.size()));
        // One record stands for all tiles, so a later tile has to produce the same one. The first
        // finds m_record empty and sets it.
        if (!m_record.empty() && record != m_record) {
            throw std::runtime_error("libaom encoder gave tiles of different sequence headers");
        }
        m_record = std::move(record);
        m_tiles.push_back(std::move(sample));
        any = true;
    }
    return any;
}

// Passing a null picture asks libaom for delayed frames. This repeats until Drain finds none,
// since one flush need not release them all. Call it once, after the last Encode, because the
// tiles are moved out.
std::vector<std::vector<uint8_t>> AomTileEncoder::Finish() {
    Aom& a = *m_aom;
    for (;;) {
        if (aom_codec_encode(&a.codec, nullptr, 0, 1, 0) != AOM_CODEC_OK) {
            a.Fail("flushing failed");
        }
        if (!Drain()) {
            break;
        }
    }
    // A missing or extra frame would shift the tiles against their places in the picture, so the
    // counts must match exactly.
    if (m_tiles.size() != m_sent) {
        throw std::runtime_error("libaom encoder gave " + std::to_string(m_tiles.size()) + " pictures for " +
                                 std::to_string(m_sent) + " tiles");
    }
    return std::move(m_tiles);
}

}  // namespace Tessellix::Encode
