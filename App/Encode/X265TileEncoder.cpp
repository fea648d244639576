#include "App/Encode/X265TileEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <x265.h>

#include "App/Encode/HevcUnits.h"

namespace Tessellix::Encode {
namespace {

struct PictureFormat {
    int components;
    int shiftX;
    int shiftY;
    int bitDepth;
    int colourSpace;      // X265_CSP_*
    const char* profile;  // nullptr: the one x265 picks
};

// x265 names no 8-bit 4:2:2 profile and picks monochrome ones itself.
// clang-format off
const PictureFormat kPictureFormats[] = {
    {3, 1, 1, 8, X265_CSP_I420, "main"},
    {3, 1, 1, 10, X265_CSP_I420, "main10"},
    {3, 1, 1, 12, X265_CSP_I420, "main12"},
    {3, 1, 0, 8, X265_CSP_I422, nullptr},
    {3, 1, 0, 10, X265_CSP_I422, "main422-10"},
    {3, 1, 0, 12, X265_CSP_I422, "main422-12"},
    {3, 0, 0, 8, X265_CSP_I444, "main444-8"},
    {3, 0, 0, 10, X265_CSP_I444, "main444-10"},
    {3, 0, 0, 12, X265_CSP_I444, "main444-12"},
    {1, 0, 0, 8, X265_CSP_I400, nullptr},
    {1, 0, 0, 10, X265_CSP_I400, nullptr},
    {1, 0, 0, 12, X265_CSP_I400, nullptr},
};
// clang-format on

const PictureFormat* FindPictureFormat(const Image::YuvLayout& layout) {
    for (const PictureFormat& entry : kPictureFormats) {
        if (entry.components == layout.components && entry.bitDepth == layout.bitDepth &&
            (layout.components == 1 ||
             (entry.shiftX == layout.chromaShiftX && entry.shiftY == layout.chromaShiftY))) {
            return &entry;
        }
    }
    return nullptr;
}

// x265's units one after the other; each payload begins with its start code.
std::vector<uint8_t> AnnexBOf(const x265_nal* units, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), units[i].payload, units[i].payload + units[i].sizeBytes);
    }
    return bytes;
}

// H.273 code 2: unspecified.
constexpr int kUnspecified = 2;

}  // namespace

double TileCrf(int quality) {
    // Piecewise linear through points where the file sizes come near heif-enc's at the same quality.
    static const double kPoints[][2] = {{0, 51}, {30, 36}, {50, 24.5}, {70, 15}, {85, 8}, {95, 6}, {100, 0}};
    const double q = std::clamp(quality, 0, 100);
    for (std::size_t i = 1; i < sizeof(kPoints) / sizeof(kPoints[0]); ++i) {
        if (q <= kPoints[i][0]) {
            const double t = (q - kPoints[i - 1][0]) / (kPoints[i][0] - kPoints[i - 1][0]);
            return kPoints[i - 1][1] + t * (kPoints[i][1] - kPoints[i - 1][1]);
        }
    }
    return 0;
}

std::string TileTuning(int quality) {
    // Below 50: adaptive quantisation by variance without psycho-visual rate-distortion, which keeps
    // structure at low rates; from 50 on: adaptive quantisation by energy with psycho-visual
    // rate-distortion, which keeps the texture that high rates can afford, and a rate control that
    // takes the QP from the rate factor alone (no lookahead: every tile is a picture of its own).
    // Chroma gets more bits than luma's QP would give it, as pictures are judged in RGB, where chroma
    // errors spread to all three channels; around quality 50 a little less, where luma needs them.
    if (quality < 50) {
        return "aq-mode=2:aq-strength=1.5:psy-rd=0:psy-rdoq=0:cbqpoffs=-3:crqpoffs=-3";
    }
    const std::string chroma = quality < 60 ? "cbqpoffs=-2:crqpoffs=-2" : "cbqpoffs=-3:crqpoffs=-3";
    return "aq-mode=1:aq-strength=1.0:psy-rd=1:psy-rdoq=1:rc-lookahead=0:" + chroma;
}

bool X265LayoutSupported(const Image::YuvLayout& layout) {
    return FindPictureFormat(layout) != nullptr;
}

// The library's build for the bit depth (Debian's libx265 holds 8, 10 and 12 bits), its settings,
// the encoder, and the picture a tile is copied into.
struct X265TileEncoder::X265 {
    const x265_api* api = nullptr;
    x265_param* param = nullptr;
    x265_encoder* encoder = nullptr;
    x265_picture picture{};
    std::vector<uint8_t> planes[3];

    X265() = default;
    X265(const X265&) = delete;
    X265& operator=(const X265&) = delete;
    ~X265() {
        if (encoder != nullptr) {
            api->encoder_close(encoder);
        }
        if (param != nullptr) {
            api->param_free(param);
        }
    }

    void Set(const char* name, const std::string& value) {
        const int result = api->param_parse(param, name, value.c_str());
        if (result != 0) {
            throw std::runtime_error(std::string("libx265 encoder: ") +
                                     (result == X265_PARAM_BAD_NAME ? "no parameter '" : "bad value for '") +
                                     name + "': " + value);
        }
    }
};

X265TileEncoder::X265TileEncoder(const TileEncoderSettings& settings)
    : TileEncoder(settings), m_x265(new X265) {
    const PictureFormat* format = FindPictureFormat(settings.layout);
    if (format == nullptr) {
        throw std::runtime_error("libx265 encoder: no picture format for " +
                                 std::to_string(settings.layout.components) + " planes of " +
                                 std::to_string(settings.layout.bitDepth) + " bits");
    }
    X265& x = *m_x265;
    x.api = x265_api_get(format->bitDepth);
    if (x.api == nullptr) {
        throw std::runtime_error("libx265 encoder: this libx265 has no " + std::to_string(format->bitDepth) +
                                 "-bit build");
    }
    x.param = x.api->param_alloc();
    if (x.param == nullptr) {
        throw std::bad_alloc();
    }
    if (x.api->param_default_preset(x.param, settings.preset.c_str(), nullptr) != 0) {
        throw std::runtime_error("libx265 encoder: unknown preset '" + settings.preset + "'");
    }
    x265_param& param = *x.param;
    param.fpsNum = 25;
    param.fpsDenom = 1;
    param.sourceWidth = static_cast<int>(settings.tileWidth);
    param.sourceHeight = static_cast<int>(settings.tileHeight);
    param.internalCsp = format->colourSpace;
    param.internalBitDepth = format->bitDepth;
    // A coding tree unit no larger than the picture.
    if (settings.tileWidth < 64 || settings.tileHeight < 64) {
        param.maxCUSize = 32;
    }
    if (settings.tileWidth < 32 || settings.tileHeight < 32) {
        param.maxCUSize = 16;
    }
    param.bRepeatHeaders = 0;
    param.bframes = 0;
    param.vui.bEnableVideoSignalTypePresentFlag = 1;
    param.vui.bEnableVideoFullRangeFlag = settings.fullRange ? 1 : 0;
    if (settings.primaries != kUnspecified || settings.transfer != kUnspecified ||
        settings.matrix != kUnspecified) {
        param.vui.bEnableColorDescriptionPresentFlag = 1;
        param.vui.colorPrimaries = settings.primaries;
        param.vui.transferCharacteristics = settings.transfer;
        param.vui.matrixCoeffs = settings.matrix;
    }
    // The rate factor at two decimals of a float, the form the qualities were tuned with (as
    // libavcodec passed it on).
    if (!settings.lossless) {
        char crf[16];
        std::snprintf(crf, sizeof crf, "%.2f",
                      static_cast<double>(static_cast<float>(TileCrf(settings.quality))));
        x.Set("crf", crf);
    }
    // Every tile is forced to be an IDR picture rather than asking for keyint=1: x265 signals a
    // keyint=1 stream as Main Intra, a range extensions profile that 'heic' readers need not
    // support, while Main is what the brand asks for. cutree is off because its lookahead would
    // weigh each tile by how later tiles reference it, which they never do.
    std::string params =
        std::string("bframes=0:open-gop=0:cutree=0:info=0:log-level=error:frame-threads=1:") +
        TileTuning(settings.quality);
    if (settings.threads != 0) {
        params += ":pools=" + std::to_string(settings.threads);
    }
    if (settings.lossless) {
        params += ":lossless=1";
    }
    for (std::size_t begin = 0; begin < params.size();) {
        const std::size_t end = std::min(params.find(':', begin), params.size());
        const std::string entry = params.substr(begin, end - begin);
        const std::size_t equals = entry.find('=');
        x.Set(entry.substr(0, equals).c_str(), equals == std::string::npos ? "1" : entry.substr(equals + 1));
        begin = end + 1;
    }
    // x265's default is a worker per CPU of the machine, but a picture has work for no more workers
    // than it has rows of coding tree units (its wavefronts), and starting the others costs more than
    // coding a small picture does (64x64: 25 ms with 15 workers, 12 ms with one). The coded bytes are
    // the same whatever the number of workers.
    if (settings.threads == 0) {
        const unsigned rows = (settings.tileHeight + static_cast<unsigned>(param.maxCUSize) - 1) /
                              static_cast<unsigned>(param.maxCUSize);
        if (rows < std::thread::hardware_concurrency()) {
            x.Set("pools", std::to_string(rows));
        }
    }
    if (format->profile != nullptr && x.api->param_apply_profile(x.param, format->profile) != 0) {
        throw std::runtime_error(std::string("libx265 encoder: profile ") + format->profile +
                                 " does not fit the settings");
    }
    {
        // Opening sets up x265's process-wide tables of coding functions, unguarded; tiles coded in
        // parallel open their encoders one at a time (an open is short beside the coding).
        static std::mutex openLock;
        const std::lock_guard<std::mutex> lock(openLock);
        x.encoder = x.api->encoder_open(x.param);
    }
    if (x.encoder == nullptr) {
        throw std::runtime_error("libx265 encoder: x265 refused the settings");
    }
    x265_nal* units = nullptr;
    uint32_t count = 0;
    if (x.api->encoder_headers(x.encoder, &units, &count) < 0 || count == 0) {
        throw std::runtime_error("libx265 encoder gave no parameter sets");
    }
    const std::vector<uint8_t> headers = AnnexBOf(units, count);
    m_record = HvccFromAnnexB(headers.data(), headers.size());

    x.api->picture_init(x.param, &x.picture);
    x.picture.bitDepth = format->bitDepth;
    x.picture.colorSpace = format->colourSpace;
    const std::size_t sampleBytes = format->bitDepth > 8 ? 2 : 1;
    for (int plane = 0; plane < format->components; ++plane) {
        const uint32_t width = settings.tileWidth >> (plane == 0 ? 0 : format->shiftX);
        const uint32_t height = settings.tileHeight >> (plane == 0 ? 0 : format->shiftY);
        x.planes[plane].resize(width * sampleBytes * height);
        x.picture.planes[plane] = x.planes[plane].data();
        x.picture.stride[plane] = static_cast<int>(width * sampleBytes);
    }
}

X265TileEncoder::~X265TileEncoder() = default;

void X265TileEncoder::Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) {
    X265& x = *m_x265;
    uint8_t* const planes[3] = {x.planes[0].data(), x.planes[1].data(), x.planes[2].data()};
    CopyTile(picture, left, top, planes, x.picture.stride);
    x.picture.pts = m_sent++;
    x.picture.sliceType = X265_TYPE_IDR;
    x265_nal* units = nullptr;
    uint32_t count = 0;
    x265_picture out;
    x.api->picture_init(x.param, &out);
    if (x.api->encoder_encode(x.encoder, &units, &count, &x.picture, &out) < 0) {
        throw std::runtime_error("libx265 encoder: coding a tile failed");
    }
    Keep(units, count, out.pts);
}

bool X265TileEncoder::Keep(const x265_nal* units, uint32_t count, int64_t pts) {
    if (count == 0) {
        return false;
    }
    if (pts != static_cast<int64_t>(m_tiles.size())) {
        throw std::runtime_error("libx265 encoder gave the tiles out of order");
    }
    const std::vector<uint8_t> annexB = AnnexBOf(units, count);
    if (!IsIdrPicture(annexB.data(), annexB.size())) {
        throw std::runtime_error("libx265 encoder gave a tile that is not an IDR picture");
    }
    m_tiles.push_back(VclUnitsLengthPrefixed(annexB.data(), annexB.size()));
    return true;
}

std::vector<std::vector<uint8_t>> X265TileEncoder::Finish() {
    X265& x = *m_x265;
    for (;;) {
        x265_nal* units = nullptr;
        uint32_t count = 0;
        x265_picture out;
        x.api->picture_init(x.param, &out);
        const int result = x.api->encoder_encode(x.encoder, &units, &count, nullptr, &out);
        if (result < 0) {
            throw std::runtime_error("libx265 encoder: flushing failed");
        }
        if (result == 0 || !Keep(units, count, out.pts)) {
            break;
        }
    }
    if (static_cast<int64_t>(m_tiles.size()) != m_sent) {
        throw std::runtime_error("libx265 encoder gave " + std::to_string(m_tiles.size()) + " pictures for " +
                                 std::to_string(m_sent) + " tiles");
    }
    return std::move(m_tiles);
}

}  // namespace Tessellix::Encode
