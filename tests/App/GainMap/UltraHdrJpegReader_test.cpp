// The gain map of an Ultra HDR JPEG found through its MPF segment: the numbers of the ISO 21496-1
// segment (or the hdrgm XMP where that is gone) and the picture, as the project's writer wrote them;
// JPEGs without a gain map give nothing; damaged ones a GainMapError, never a crash.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegWriter.h"
#include "App/GainMap/UltraHdrJpegReader.h"
#include "tests/App/GainMap/UltraHdrFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::GainMap {
namespace {

using Fixtures::UltraHdrSpec;

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Where `text` first lies in `bytes` from `from` on.
std::size_t Find(const std::vector<unsigned char>& bytes, const std::string& text, std::size_t from = 0) {
    const std::vector<unsigned char> wanted(text.begin(), text.end());
    const auto found = std::search(bytes.begin() + long(from), bytes.end(), wanted.begin(), wanted.end());
    return found == bytes.end() ? std::string::npos : std::size_t(found - bytes.begin());
}

void ExpectMetadataNear(const GainMapMetadata& read, const GainMapMetadata& written, double precision) {
    EXPECT_NEAR(read.baseHdrHeadroom, written.baseHdrHeadroom, precision);
    EXPECT_NEAR(read.alternateHdrHeadroom, written.alternateHdrHeadroom, precision);
    ASSERT_EQ(read.channels.size(), written.channels.size());
    for (std::size_t c = 0; c < read.channels.size(); ++c) {
        EXPECT_NEAR(read.channels[c].gainMapMin, written.channels[c].gainMapMin, precision);
        EXPECT_NEAR(read.channels[c].gainMapMax, written.channels[c].gainMapMax, precision);
        EXPECT_NEAR(read.channels[c].gamma, written.channels[c].gamma, precision);
        EXPECT_NEAR(read.channels[c].baseOffset, written.channels[c].baseOffset, precision);
        EXPECT_NEAR(read.channels[c].alternateOffset, written.channels[c].alternateOffset, precision);
    }
}

class UltraHdrJpegReaderTest : public testing::Test {
protected:
    std::string m_path = ::Tessellix::Test::ScratchPath("ultra-hdr-read.jpg");
};

TEST_F(UltraHdrJpegReaderTest, ReadsWhatTheWriterWrote) {
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        UltraHdrSpec spec;
        spec.gainMap = Fixtures::SoftPicture(48, 32, channels);
        if (channels == 3) {
            spec.metadata.channels = {
                {-0.25, 2.3, 0.8, 0.01, 0.02}, {0, 2.0, 1, 0.01, 0.02}, {0.1, 1.5, 1.2, 0, 0}};
        }
        Fixtures::WriteUltraHdrJpeg(m_path, spec);
        const std::optional<JpegGainMap> gainMap = ReadJpegGainMap(m_path);
        ASSERT_TRUE(gainMap);
        EXPECT_STREQ(gainMap->source, "ISO 21496-1");
        ExpectMetadataNear(gainMap->metadata, spec.metadata, 1e-6);
        ASSERT_EQ(gainMap->picture.Width(), 48u);
        ASSERT_EQ(gainMap->picture.Height(), 32u);
        ASSERT_EQ(gainMap->picture.Channels(), channels);
        int worst = 0;
        for (uint32_t y = 0; y < 32; ++y) {
            for (std::size_t x = 0; x < gainMap->picture.RowBytes(); ++x) {
                worst = std::max(worst, std::abs(gainMap->picture.Row(y)[x] - spec.gainMap.Row(y)[x]));
            }
        }
        EXPECT_LE(worst, channels == 1 ? 3 : 12);  // JPEG at quality 95 (4:2:0 for colour)
    }
}

TEST_F(UltraHdrJpegReaderTest, XmpServesWhenTheIsoSegmentIsGone) {
    Fixtures::WriteUltraHdrJpeg(m_path, UltraHdrSpec{});
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
    // The gain map JPEG's ISO segment, after the primary's version segment, renamed.
    const std::size_t first = Find(bytes, "urn:iso:std:iso:ts:21496:-1");
    const std::size_t second = Find(bytes, "urn:iso:std:iso:ts:21496:-1", first + 1);
    ASSERT_NE(second, std::string::npos);
    bytes[second] = 'x';
    WriteBytes(m_path, bytes);
    const std::optional<JpegGainMap> gainMap = ReadJpegGainMap(m_path);
    ASSERT_TRUE(gainMap);
    EXPECT_STREQ(gainMap->source, "XMP");
    ExpectMetadataNear(gainMap->metadata, UltraHdrSpec{}.metadata, 1e-5);
}

TEST_F(UltraHdrJpegReaderTest, JpegsWithoutAGainMapGiveNothing) {
    Formats::WriteJpegFile(Fixtures::SoftPicture(40, 30, 3), m_path);
    EXPECT_FALSE(ReadJpegGainMap(m_path));
    // A Multi-Picture file whose second picture is no gain map (a preview, a stereo view).
    Fixtures::WriteUltraHdrJpeg(m_path, UltraHdrSpec{});
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
    const std::size_t primaryUrn = Find(bytes, "urn:iso:std:iso:ts:21496:-1");
    const std::size_t urn = Find(bytes, "urn:iso:std:iso:ts:21496:-1", primaryUrn + 1);
    const std::size_t hdrgm = Find(bytes, "GainMapMax", Find(bytes, "\xFF\xD8\xFF", 2));
    ASSERT_NE(hdrgm, std::string::npos);
    bytes[urn] = 'x';
    for (std::size_t at = hdrgm; at != std::string::npos; at = Find(bytes, "GainMapMax", at + 1)) {
        bytes[at] = 'X';
    }
    WriteBytes(m_path, bytes);
    EXPECT_FALSE(ReadJpegGainMap(m_path));
}

// APP1 and APP2 segments too short for any identifier (an empty one, one of two bytes) are passed
// over: found by fuzzing, where the identifier was compared beyond them.
TEST_F(UltraHdrJpegReaderTest, SegmentsShorterThanAnIdentifierArePassedOver) {
    Formats::WriteJpegFile(Fixtures::SoftPicture(16, 16, 3), m_path);
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
    const std::vector<unsigned char> shortSegments = {0xFF, 0xE2, 0x00, 0x02, 0xFF,
                                                      0xE1, 0x00, 0x04, 'M',  'P'};
    bytes.insert(bytes.begin() + 2, shortSegments.begin(), shortSegments.end());
    WriteBytes(m_path, bytes);
    EXPECT_FALSE(ReadJpegGainMap(m_path));
}

TEST_F(UltraHdrJpegReaderTest, DamagedGainMapsAreRefused) {
    Fixtures::WriteUltraHdrJpeg(m_path, UltraHdrSpec{});
    const std::vector<unsigned char> good = ::Tessellix::Test::ReadBinaryFile(m_path);
    const std::size_t mpf = Find(good, std::string("MPF\0", 4));
    const std::size_t primaryUrn = Find(good, "urn:iso:std:iso:ts:21496:-1");
    const std::size_t isoMetadata = Find(good, "urn:iso:std:iso:ts:21496:-1", primaryUrn + 1) + 28;
    // The MPF entries: after "MPF\0", the TIFF header (8) and the IFD of three entries (2 + 36 + 4).
    const std::size_t secondEntry = mpf + 4 + 8 + 42 + 16;
    const std::size_t gainMapStart = Find(good, "\xFF\xD8\xFF", 2);
    ASSERT_NE(gainMapStart, std::string::npos);
    struct Case {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> bend;
    };
    const std::vector<Case> cases = {
        {"picture beyond the end", [&](auto& b) { b[secondEntry + 8] = 0x7F; }},
        {"file cut in the gain map", [&](auto& b) { b.resize(b.size() - 40); }},
        {"no JPEG where MPF points", [&](auto& b) { b[gainMapStart + 1] = 0; }},
        {"damaged MPF segment", [&](auto& b) { b[mpf + 4] = 'X'; }},
        {"ISO metadata of a zero denominator and no XMP",
         [&](auto& b) {
             for (std::size_t at = Find(b, "GainMapMax", gainMapStart); at != std::string::npos;
                  at = Find(b, "GainMapMax", at + 1)) {
                 b[at] = 'X';
             }
             // minimum and writer versions, flags, then the base headroom: its denominator.
             std::fill(b.begin() + long(isoMetadata) + 9, b.begin() + long(isoMetadata) + 13, 0);
         }},
        {"gain map picture of no size",
         [&](auto& b) {
             const std::size_t sof = Find(b, "\xFF\xC0", gainMapStart);
             b[sof + 5] = b[sof + 6] = 0;
         }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        c.bend(bytes);
        WriteBytes(m_path, bytes);
        try {
            ReadJpegGainMap(m_path);
            ADD_FAILURE() << c.name << ": read";
        } catch (const GainMapError& error) {
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << c.name;
        }
    }
}

}  // namespace
}  // namespace Tessellix::GainMap
