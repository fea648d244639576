// The decode API's gain maps: what FindGainMap reads of each kind, the gain map picture turned and
// scaled with the photo, and the HDR rendering, whose PQ samples are the tool's --hdr PNG's and
// whose linear samples are those before PQ codes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Api/Decoder.h"
#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/HdrRendering.h"
#include "App/GainMap/PqTransfer.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

namespace Support = ::Tessellix::Test;
using Api::DecodeRequest;
using Api::File;
using Api::GainMapKind;
using Api::HdrRequest;
using Api::HdrTransfer;
using Api::Picture;

uint16_t Sample16(const Picture& picture, uint32_t x, uint32_t y, int c) {
    uint16_t value = 0;
    std::memcpy(&value, picture.data + picture.rowBytes * y + (std::size_t(x) * picture.channels + c) * 2, 2);
    return value;
}

float SampleFloat(const Picture& picture, uint32_t x, uint32_t y, int c) {
    float value = 0;
    std::memcpy(&value, picture.data + picture.rowBytes * y + (std::size_t(x) * picture.channels + c) * 4, 4);
    return value;
}

uint8_t Sample8(const Picture& picture, uint32_t x, uint32_t y, int c = 0) {
    return picture.data[picture.rowBytes * y + std::size_t(x) * picture.channels + c];
}

struct FoundCase {
    const char* file;
    GainMapKind kind;
    uint32_t picture, toneMapItem;
    double alternateHeadroom;  // log2
    double appleHeadroom;
    const char* source;
};

class FoundGainMaps : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundGainMaps, ComeInTheIsoFormWithWhereTheyWereFound) {
    const FoundCase& c = GetParam();
    const Api::GainMapSearch search = File::Open(Support::HeifSample(c.file)).FindGainMap();
    ASSERT_TRUE(search.gainMap.has_value());
    EXPECT_TRUE(search.warnings.empty());
    const Api::GainMapInfo& gainMap = *search.gainMap;
    EXPECT_EQ(gainMap.kind, c.kind);
    EXPECT_EQ(gainMap.picture, c.picture);
    EXPECT_EQ(gainMap.toneMapItem, c.toneMapItem);
    EXPECT_NEAR(gainMap.alternateHdrHeadroom, c.alternateHeadroom, 0.01);
    EXPECT_NEAR(gainMap.appleHeadroom, c.appleHeadroom, 0.01);
    EXPECT_EQ(gainMap.source, c.source);
    EXPECT_FALSE(gainMap.summary.empty());
    ASSERT_EQ(gainMap.channels.size(), 1u);
    EXPECT_GT(gainMap.channels[0].gainMapMax, gainMap.channels[0].gainMapMin);
    if (c.kind == GainMapKind::Apple) {
        // Apple's formula comes as log2 gains with gamma 1 and no offsets.
        EXPECT_EQ(gainMap.channels[0].gamma, 1.0);
        EXPECT_EQ(gainMap.channels[0].baseOffset, 0.0);
    }
}

// 200MP.heic's Samsung gain map is read here without decoding a picture of its 200 million pixels.
INSTANTIATE_TEST_SUITE_P(
    Files, FoundGainMaps,
    testing::ValuesIn(Support::AvailableCases(
        std::vector<FoundCase>{
            {"photo.heic", GainMapKind::Apple, 18, 0, 2.0, 4.0, "XMP"},
            {"gainmap_iso.heic", GainMapKind::Iso, 2, 3, 3.0, 0, ""},
            {"pug.heic", GainMapKind::Apple, 52, 0, 1.8, 3.482, "maker note, tag 33 alone"},
            {"yuv420_image_with_yuv400_gainmap.heic", GainMapKind::Iso, 63, 66, 1.69, 0, ""},
            {"200MP.heic", GainMapKind::Samsung, 819, 0, 2.3, 0, "XMP"},
        },
        [](const FoundCase& c) { return "heif/" + std::string(c.file); })));

TEST(DecoderGainMap, APhotoWithoutOneHasNoneAndItsPictureIsRefused) {
    const File file = File::Open(Support::HeifSample("single.heic"));
    const Api::GainMapSearch search = file.FindGainMap();
    EXPECT_FALSE(search.gainMap.has_value());
    EXPECT_TRUE(search.warnings.empty());
    try {
        file.DecodeGainMap();
        FAIL() << "decoded a gain map that is not there";
    } catch (const Api::Error& error) {
        EXPECT_EQ(std::string(error.what()), file.Name() + ": item 1 has no HDR gain map");
    }
}

TEST(DecoderGainMap, RequestsForOtherPicturesAndBadHeadroomsAreRefused) {
    const File file = File::Open(Support::HeifSample("photo.heic"));
    DecodeRequest thumbnail;
    thumbnail.thumbnail = true;
    EXPECT_THROW(file.DecodeGainMap(thumbnail), Api::Error);
    EXPECT_THROW(file.DecodeHdr(thumbnail), Api::Error);
    DecodeRequest depth;
    depth.auxiliary = "depth";
    EXPECT_THROW(file.DecodeHdr(depth), Api::Error);
    for (const double headroom : {1.0, 0.5, -2.0, double(NAN), double(INFINITY)}) {
        HdrRequest hdr;
        hdr.headroom = headroom;
        EXPECT_THROW(file.DecodeHdr({}, hdr), Api::Error) << headroom;
    }
    HdrRequest half;
    half.headroom = 0.5;
    try {
        file.DecodeHdr({}, half);
    } catch (const Api::Error& error) {
        EXPECT_EQ(
            std::string(error.what()),
            file.Name() +
                ": a headroom of 0.5 asked for; it is above 1 (the ratio of a display's peak white to SDR "
                "white), or 0 for the photo's own");
    }
}

// photo.heic is held sideways (irot 270): its gain map, 116x88 as coded, is shown 88x116 as the
// photo is, each sample where the turn puts it and remapped into the ISO form of its headroom 4.
TEST(DecoderGainMap, ThePictureTurnsAndScalesWithThePhotoInTheIsoForm) {
    const File file = File::Open(Support::HeifSample("photo.heic"));
    DecodeRequest asCoded;
    asCoded.applyTransforms = false;
    const Picture coded = file.DecodeGainMap(asCoded);
    const Picture turned = file.DecodeGainMap();
    ASSERT_EQ(coded.channels, 1);
    ASSERT_EQ(coded.bitDepth, 8);
    EXPECT_EQ(coded.width, 116u);
    EXPECT_EQ(coded.height, 88u);
    ASSERT_EQ(turned.width, coded.height);
    ASSERT_EQ(turned.height, coded.width);
    // 270 degrees anticlockwise: the coded (x, y) is shown at (H - 1 - y, x).
    for (uint32_t y = 0; y < coded.height; y += 7) {
        for (uint32_t x = 0; x < coded.width; x += 5) {
            ASSERT_EQ(Sample8(turned, coded.height - 1 - y, x), Sample8(coded, x, y)) << x << "," << y;
        }
    }
    DecodeRequest auxiliary;
    auxiliary.auxiliary = "gainmap";
    auxiliary.applyTransforms = false;
    const Picture raw = file.Decode(auxiliary);
    ASSERT_EQ(raw.width, coded.width);
    const std::array<uint8_t, 256> iso = GainMap::AppleToIsoSamples(4.0);
    for (uint32_t y = 0; y < coded.height; ++y) {
        for (uint32_t x = 0; x < coded.width; ++x) {
            ASSERT_EQ(Sample8(coded, x, y), iso[Sample8(raw, x, y)]) << x << "," << y;
        }
    }
    // The photo asked for at half its size gets its gain map at half its own.
    DecodeRequest half;
    half.width = 88;
    const Picture scaled = file.DecodeGainMap(half);
    EXPECT_EQ(scaled.width, 44u);
    EXPECT_EQ(scaled.height, 58u);
}

struct HdrCase {
    const char* file;
    const char* options;  // the tool's
    uint32_t width;       // DecodeRequest's
    double headroom;
};

class HdrRenderings : public testing::TestWithParam<HdrCase> {};

// The PQ samples are the tool's HDR PNG's, bit for bit; the linear ones are what PQ coded, within
// half a 16-bit PQ step (a few thousandths of their value).
TEST_P(HdrRenderings, PqIsTheToolsHdrPngAndLinearIsWhatItCodes) {
    const HdrCase& c = GetParam();
    const std::string input = Support::HeifSample(c.file);
    const std::string png = Support::ScratchPath(std::string("hdr-") + std::to_string(c.width) + "-" +
                                                 std::to_string(int(c.headroom * 10)) + c.file + ".png");
    const Support::CommandRun run =
        Support::RunTool(std::string("decode --hdr ") + c.options + " " + input + " " + png);
    ASSERT_EQ(run.status, 0) << run.err;
    const Support::PngPixels tool = Support::ReadPngPixels(png);
    const File file = File::Open(input);
    DecodeRequest request;
    request.width = c.width;
    HdrRequest hdr;
    hdr.headroom = c.headroom;
    hdr.transfer = HdrTransfer::Pq;
    const Picture pq = file.DecodeHdr(request, hdr);
    EXPECT_TRUE(pq.metadata.warnings.empty());
    ASSERT_EQ(pq.bitDepth, 16);
    ASSERT_EQ(pq.width, tool.width);
    ASSERT_EQ(pq.height, tool.height);
    ASSERT_EQ(pq.channels, tool.channels);
    for (uint32_t y = 0; y < pq.height; ++y) {
        for (uint32_t x = 0; x < pq.width; ++x) {
            for (int ch = 0; ch < pq.channels; ++ch) {
                ASSERT_EQ(Sample16(pq, x, y, ch), tool.At(x, y, ch)) << x << "," << y << "," << ch;
            }
        }
    }
    hdr.transfer = HdrTransfer::Linear;
    const Picture linear = file.DecodeHdr(request, hdr);
    ASSERT_EQ(linear.bitDepth, 32);
    ASSERT_EQ(linear.width, pq.width);
    ASSERT_EQ(linear.channels, pq.channels);
    for (uint32_t y = 0; y < linear.height; y += 3) {
        for (uint32_t x = 0; x < linear.width; x += 3) {
            for (int ch = 0; ch < linear.channels; ++ch) {
                const double decoded =
                    GainMap::NitsFromPq(Sample16(pq, x, y, ch) / 65535.0) / GainMap::kSdrWhiteNits;
                const double value = SampleFloat(linear, x, y, ch);
                ASSERT_NEAR(value, decoded, decoded * 0.004 + 1e-4) << x << "," << y << "," << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HdrRenderings,
                         testing::ValuesIn(Support::AvailableCases(
                             std::vector<HdrCase>{
                                 {"photo.heic", "", 0, 0},
                                 {"photo.heic", "--width 100 --headroom 2.5", 100, 2.5},
                                 {"gainmap_iso.heic", "", 0, 0},
                                 {"gainmap_iso.heic", "--headroom 3", 0, 3},
                                 {"pug.heic", "", 0, 0},
                                 {"yuv420_image_with_yuv400_gainmap.heic", "--width 600", 600, 0},
                             },
                             [](const HdrCase& c) { return "heif/" + std::string(c.file); })));

// An HDR PNG of a grid at its own size is written while the tiles decode: its rendering waits for
// the photo's samples (on one thread the gain map is in long before the last tile).
TEST(DecoderGainMap, TheHdrPngOfAGridWaitsForItsTiles) {
    for (const char* name : {"photo.heic", "pug.heic"}) {
        if (!Support::HeifSampleThere(name)) {
            continue;
        }
        SCOPED_TRACE(name);
        const File file = File::Open(Support::HeifSample(name));
        DecodeRequest request;
        request.threads = 1;
        Api::WriteRequest write;
        write.gainMap = Api::GainMapOutput::Hdr;
        const std::string png = Support::ScratchPath(std::string("one-thread-") + name + ".png");
        ASSERT_TRUE(file.Write(request, png, write));
        const Support::PngPixels written = Support::ReadPngPixels(png);
        HdrRequest hdr;
        hdr.transfer = HdrTransfer::Pq;
        const Picture pq = file.DecodeHdr(request, hdr);
        ASSERT_EQ(written.width, pq.width);
        ASSERT_EQ(written.height, pq.height);
        std::size_t differing = 0;
        for (uint32_t y = 0; y < pq.height; ++y) {
            for (uint32_t x = 0; x < pq.width; ++x) {
                differing += Sample16(pq, x, y, 1) != written.At(x, y, 1);
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

// An HDR Y4M is the PQ rendering as narrow-range BT.2020 Y'CbCr of 10 or 12 bits: each luma code
// is the one of the rendering's R'G'B' at that pixel. A JPEG is no HDR output, and other depths are
// refused.
TEST(DecoderGainMap, TheHdrY4mIsThePqRenderingAsYcbcr) {
    const File file = File::Open(Support::HeifSample("gainmap_iso.heic"));
    HdrRequest hdr;
    hdr.transfer = HdrTransfer::Pq;
    const Picture pq = file.DecodeHdr({}, hdr);
    Api::WriteRequest write;
    write.gainMap = Api::GainMapOutput::Hdr;
    write.format = Api::OutputFormat::Y4m;
    for (const int bits : {10, 12}) {
        write.hdrBits = bits;
        const std::string y4m = Support::ScratchPath("hdr-" + std::to_string(bits) + ".y4m");
        ASSERT_TRUE(file.Write({}, y4m, write));
        const std::vector<uint8_t> bytes = Support::ReadBinaryFile(y4m);
        const std::string header(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t('\n')));
        EXPECT_NE(header.find(" C420p" + std::to_string(bits)), std::string::npos) << header;
        EXPECT_EQ(header.find("XCOLORRANGE"), std::string::npos) << header;
        const std::size_t planes = header.size() + std::string("\nFRAME\n").size();
        const double scale = double(1 << (bits - 8));
        for (uint32_t y = 0; y < pq.height; y += 7) {
            for (uint32_t x = 0; x < pq.width; x += 5) {
                uint16_t luma = 0;
                std::memcpy(&luma, &bytes.at(planes + 2 * (std::size_t(y) * pq.width + x)), 2);
                const double signal = (0.2627 * Sample16(pq, x, y, 0) + 0.6780 * Sample16(pq, x, y, 1) +
                                       0.0593 * Sample16(pq, x, y, 2)) /
                                      65535.0;
                ASSERT_NEAR(luma, (219 * signal + 16) * scale, 0.5 + 1e-6) << x << "," << y << " " << bits;
            }
        }
    }
    write.hdrBits = 11;
    EXPECT_THROW(file.Write({}, Support::ScratchPath("hdr-11.y4m"), write), Api::Error);
    write.hdrBits = 10;
    write.format = Api::OutputFormat::Jpeg;
    EXPECT_THROW(file.Write({}, Support::ScratchPath("hdr.jpg"), write), Api::Error);
}

// The 'tmap' image (item 3 of the fixture) is the photo rendered with its gain map.
TEST(DecoderGainMap, TheToneMappedImageRendersItsBaseWithTheGainMap) {
    const File file = File::Open(Support::HeifSample("gainmap_iso.heic"));
    DecodeRequest toneMapped;
    toneMapped.item = 3;
    const Picture fromTmap = file.DecodeHdr(toneMapped);
    const Picture fromPhoto = file.DecodeHdr();
    ASSERT_EQ(fromTmap.width, fromPhoto.width);
    ASSERT_EQ(fromTmap.height, fromPhoto.height);
    EXPECT_EQ(std::memcmp(fromTmap.data, fromPhoto.data, fromPhoto.rowBytes * fromPhoto.height), 0);
    EXPECT_EQ(file.DecodeGainMap(toneMapped).width, file.DecodeGainMap().width);
}

// Without a gain map the rendering is the SDR picture in linear light: SDR white is 1.0 and
// nothing is brighter.
TEST(DecoderGainMap, APhotoWithoutOneRendersItsSdrPicture) {
    const File file = File::Open(Support::HeifSample("single.heic"));
    const Picture sdr = file.Decode();
    const Picture linear = file.DecodeHdr();
    EXPECT_TRUE(linear.metadata.warnings.empty());
    ASSERT_EQ(linear.width, sdr.width);
    ASSERT_EQ(linear.channels, 3);
    for (uint32_t y = 0; y < sdr.height; ++y) {
        for (uint32_t x = 0; x < sdr.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(SampleFloat(linear, x, y, c),
                            GainMap::SrgbToLinear(Sample8(sdr, x, y, c) / 255.0), 1e-6);
            }
        }
    }
}

// On a display without headroom to spare the HDR rendering is the SDR one: SDR white stays 1.0.
TEST(DecoderGainMap, SdrWhiteIsOneWhereTheDisplayHasNoHeadroomToSpare) {
    const File file = File::Open(Support::HeifSample("gainmap_iso.heic"));
    const Picture sdr = file.Decode();
    HdrRequest hdr;
    hdr.headroom = 1.0001;
    const Picture linear = file.DecodeHdr({}, hdr);
    ASSERT_EQ(linear.width, sdr.width);
    for (uint32_t y = 0; y < sdr.height; ++y) {
        for (uint32_t x = 0; x < sdr.width; ++x) {
            const double expected = GainMap::SrgbToLinear(Sample8(sdr, x, y, 1) / 255.0);
            ASSERT_NEAR(SampleFloat(linear, x, y, 1), expected, expected * 0.001 + 1e-5) << x << "," << y;
        }
    }
}

// The 'tmap' item's gamma bent to 0: the photo is rendered SDR, and said so.
TEST(DecoderGainMap, ADamagedGainMapLeavesTheRenderingSdrWithAWarning) {
    std::vector<uint8_t> bytes = Support::ReadBinaryFile(Support::HeifSample("gainmap_iso.heic"));
    // The fixture's maximum gain 3/1, gamma 1/1 and base offset 1/64.
    const std::vector<uint8_t> numbers = {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1,
                                          0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 64};
    const auto at = std::search(bytes.begin(), bytes.end(), numbers.begin(), numbers.end());
    ASSERT_NE(at, bytes.end());
    at[11] = 0;
    const File file = File::OpenMemory(bytes.data(), bytes.size(), "bent.heic");
    const Api::GainMapSearch search = file.FindGainMap();
    EXPECT_FALSE(search.gainMap.has_value());
    ASSERT_EQ(search.warnings.size(), 1u);
    EXPECT_NE(search.warnings[0].find("the gamma is not above 0"), std::string::npos) << search.warnings[0];
    const Picture linear = file.DecodeHdr();
    ASSERT_EQ(linear.metadata.warnings.size(), 1u);
    EXPECT_NE(linear.metadata.warnings[0].find("the gamma is not above 0; the photo is rendered SDR"),
              std::string::npos)
        << linear.metadata.warnings[0];
    const Picture sdr = file.Decode();
    EXPECT_NEAR(SampleFloat(linear, 10, 10, 0), GainMap::SrgbToLinear(Sample8(sdr, 10, 10, 0) / 255.0), 1e-6);
    try {
        file.DecodeGainMap();
        FAIL() << "decoded a damaged gain map";
    } catch (const Api::Error& error) {
        EXPECT_NE(std::string(error.what()).find("bent.heic: item 1 has no HDR gain map that can be read: "),
                  std::string::npos)
            << error.what();
    }
}

// An Apple headroom of 9e9 (33 stops) in photo.heic's gain map XMP: passed over, said, and the
// rendering SDR.
TEST(DecoderGainMap, AHeadroomBeyondAnyDisplayIsPassedOver) {
    std::vector<uint8_t> bytes = Support::ReadBinaryFile(Support::HeifSample("photo.heic"));
    const std::string headroom = "HDRGainMapHeadroom=\"4.0\"";
    const auto at = std::search(bytes.begin(), bytes.end(), headroom.begin(), headroom.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("9e9", 3, at + long(headroom.size()) - 4);
    const File file = File::OpenMemory(bytes.data(), bytes.size(), "bent.heic");
    const Api::GainMapSearch search = file.FindGainMap();
    EXPECT_FALSE(search.gainMap.has_value());
    ASSERT_EQ(search.warnings.size(), 1u);
    EXPECT_NE(search.warnings[0].find("Apple gain map (item 18): Apple gain map: the XMP's headroom"),
              std::string::npos)
        << search.warnings[0];
    const Picture linear = file.DecodeHdr();
    EXPECT_EQ(linear.metadata.warnings.size(), 1u);
}

}  // namespace
}  // namespace Tessellix
