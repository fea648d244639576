// Apple's gain map: the headroom from the maker note (Apple's formula, every branch) and from the
// XMP, damaged maker notes refused, and the conversion into the ISO form checked gain by gain.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/AppleMakerNote.h"

namespace Tessellix::GainMap {
namespace {

struct FormulaCase {
    double tag33, tag48, stops;
};

TEST(AppleGainMap, HeadroomFollowsApplesFormula) {
    const FormulaCase cases[] = {
        {0.5, 0.0, 1.8},    {0.5, 0.01, 1.6}, {0.5, 1.0, 1.5}, {0.5, 20.0, 0.0},  {1.0, 0.0, 3.0},
        {1.2, 0.005, 2.65}, {1.0, 1.0, 2.0},  {1.0, 8.0, 0.0}, {0.878, 0.0, 1.8}, {1.0, 0.5, 2.303 - 0.1515},
    };
    for (const FormulaCase& c : cases) {
        EXPECT_NEAR(std::log2(AppleHeadroomFromMakerNote(c.tag33, c.tag48)), c.stops, 1e-9)
            << "tags " << c.tag33 << ", " << c.tag48;
    }
}

// A big-endian EXIF block whose Exif IFD holds an Apple maker note with the given entries
// (tag, type, value bytes of 8 for rationals or doubles, else 4 inline).
struct NoteEntry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint8_t> value;
};
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v);
}
std::vector<uint8_t> Rational(int32_t top, int32_t bottom) {
    std::vector<uint8_t> out;
    Put32(out, uint32_t(top));
    Put32(out, uint32_t(bottom));
    return out;
}
std::vector<uint8_t> ExifWithAppleNote(const std::vector<NoteEntry>& entries,
                                       const char* signature = "Apple iOS") {
    std::vector<uint8_t> note(signature, signature + std::strlen(signature) + 1);
    note.insert(note.end(), {0, 1, 'M', 'M'});
    Put16(note, uint32_t(entries.size()));
    std::size_t dataAt = note.size() + 12 * entries.size() + 4;
    std::vector<uint8_t> data;
    for (const NoteEntry& entry : entries) {
        Put16(note, entry.tag);
        Put16(note, entry.type);
        Put32(note, 1);
        if (entry.value.size() <= 4) {
            std::vector<uint8_t> inline4 = entry.value;
            inline4.resize(4);
            note.insert(note.end(), inline4.begin(), inline4.end());
        } else {
            Put32(note, uint32_t(dataAt + data.size()));
            data.insert(data.end(), entry.value.begin(), entry.value.end());
        }
    }
    Put32(note, 0);
    note.insert(note.end(), data.begin(), data.end());
    std::vector<uint8_t> tiff = {'M', 'M', 0, 42};
    Put32(tiff, 8);
    Put16(tiff, 1);  // IFD0: the Exif IFD pointer
    Put16(tiff, 0x8769);
    Put16(tiff, 4);
    Put32(tiff, 1);
    Put32(tiff, 26);
    Put32(tiff, 0);
    Put16(tiff, 1);  // Exif IFD: the maker note
    Put16(tiff, 0x927C);
    Put16(tiff, 7);
    Put32(tiff, uint32_t(note.size()));
    Put32(tiff, 44);
    Put32(tiff, 0);
    tiff.insert(tiff.end(), note.begin(), note.end());
    return tiff;
}

TEST(AppleMakerNote, ReadsTags33And48) {
    const std::vector<uint8_t> exif =
        ExifWithAppleNote({{33, 10, Rational(22307, 25388)}, {48, 10, Rational(1, 200)}, {11, 2, {'x', 0}}});
    const AppleMakerNoteHdr note = ReadAppleMakerNoteHdr(exif);
    ASSERT_TRUE(note.tag33 && note.tag48);
    EXPECT_DOUBLE_EQ(*note.tag33, 22307.0 / 25388);
    EXPECT_DOUBLE_EQ(*note.tag48, 0.005);
    const std::optional<AppleHeadroom> headroom = FindAppleHeadroom({}, exif);
    ASSERT_TRUE(headroom);
    EXPECT_NEAR(std::log2(headroom->headroom), 1.7, 1e-9);
    EXPECT_EQ(headroom->source, "maker note");
}

TEST(AppleMakerNote, FloatsAndTag33AloneAreRead) {
    float value = 1.25f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const std::vector<uint8_t> exif = ExifWithAppleNote(
        {{33, 11, {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)}}});
    const std::optional<AppleHeadroom> headroom = FindAppleHeadroom({}, exif);
    ASSERT_TRUE(headroom);
    EXPECT_NEAR(std::log2(headroom->headroom), 3.0, 1e-9);  // tag 48 taken as 0
    EXPECT_EQ(headroom->source, "maker note, tag 33 alone");
}

TEST(AppleMakerNote, OtherNotesAndNoNoteGiveNothing) {
    EXPECT_FALSE(ReadAppleMakerNoteHdr(ExifWithAppleNote({{33, 10, Rational(1, 2)}}, "Nikon")).tag33);
    EXPECT_FALSE(FindAppleHeadroom({}, {}));
    EXPECT_FALSE(FindAppleHeadroom({}, ExifWithAppleNote({{48, 10, Rational(1, 2)}})));
}

TEST(AppleMakerNote, DamagedNotesAreRefused) {
    // Every truncation either reads (the cut left the tags whole) or throws GainMapError.
    const std::vector<uint8_t> exif = ExifWithAppleNote({{33, 10, Rational(1, 2)}, {48, 10, Rational(1, 2)}});
    for (std::size_t size = 0; size < exif.size(); ++size) {
        const std::vector<uint8_t> cut(exif.begin(), exif.begin() + std::ptrdiff_t(size));
        try {
            ReadAppleMakerNoteHdr(cut);
        } catch (const GainMapError&) {
        }
    }
    EXPECT_THROW(ReadAppleMakerNoteHdr(ExifWithAppleNote({{33, 10, Rational(1, 0)}})), GainMapError);
    EXPECT_THROW(ReadAppleMakerNoteHdr(ExifWithAppleNote({{33, 2, {'a', 0}}})), GainMapError);
    EXPECT_THROW(ReadAppleMakerNoteHdr(ExifWithAppleNote({{33, 99, {0}}})), GainMapError);
    EXPECT_THROW(ReadAppleMakerNoteHdr({'M', 'M', 0, 42, 0xff, 0xff, 0xff, 0xff}), GainMapError);
    EXPECT_THROW(ReadAppleMakerNoteHdr({'X', 'X', 0, 42, 0, 0, 0, 8}), GainMapError);
}

TEST(AppleGainMap, XmpHeadroomComesFirst) {
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
        "xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\">"
        "<HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion>"
        "<HDRGainMap:HDRGainMapHeadroom>3.227528</HDRGainMap:HDRGainMapHeadroom>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::vector<uint8_t> exif = ExifWithAppleNote({{33, 10, Rational(1, 2)}});
    const std::optional<AppleHeadroom> headroom = FindAppleHeadroom({"", xmp}, exif);
    ASSERT_TRUE(headroom);
    EXPECT_DOUBLE_EQ(headroom->headroom, 3.227528);
    EXPECT_EQ(headroom->source, "XMP");
    std::string bad = xmp;
    bad.replace(bad.find("3.227528"), 8, "0.5");
    EXPECT_THROW(FindAppleHeadroom({bad}, exif), GainMapError);
    bad.replace(bad.find("0.5"), 3, "many");
    EXPECT_THROW(FindAppleHeadroom({bad}, exif), GainMapError);
}

// Apple's gain of each sample against the ISO form's gain of its converted sample: within half an
// 8-bit step of log2 gain, and exact at the ends.
TEST(AppleGainMap, ConversionKeepsEveryGain) {
    for (const double headroom : {1.5, 3.4822, 8.0, 16.0}) {
        const GainMapMetadata metadata = AppleGainMapMetadata(headroom);
        CheckGainMapMetadata(metadata);
        const std::array<uint8_t, 256> samples = AppleToIsoSamples(headroom);
        const double step = std::log2(headroom) / 255;
        for (int sample = 0; sample < 256; ++sample) {
            const double apple = AppleGain(uint8_t(sample), headroom);
            const double iso = ChannelGain(metadata.channels[0], samples[sample] / 255.0, 1.0);
            EXPECT_LE(std::fabs(std::log2(iso / apple)), step / 2 + 1e-12)
                << "headroom " << headroom << " sample " << sample;
            // SDR x gain, with the offsets of 0: Apple's rendering of a mid grey.
            const double sdr = 0.18;
            EXPECT_NEAR((sdr + metadata.channels[0].baseOffset) * iso - metadata.channels[0].alternateOffset,
                        sdr * apple, sdr * apple * (std::exp2(step / 2) - 1) + 1e-12);
        }
        EXPECT_EQ(samples[0], 0);
        EXPECT_EQ(samples[255], 255);
        // At the display headroom of the photo's, the gain map applies in full.
        EXPECT_DOUBLE_EQ(GainMapWeight(metadata, std::log2(headroom)), 1.0);
    }
}

// ISO samples back to Apple's: Apple -> ISO -> Apple gives every gain back within one step of the
// ISO form's (coarser than Apple's near gain 1, where Rec. 709's steps are small), and
// an ISO form of its own (gamma, a negative minimum) gives Apple's samples of the nearest gain.
TEST(AppleGainMap, IsoSamplesGoBackToApplesForm) {
    for (const double headroom : {1.5, 3.4822, 8.0, 16.0}) {
        const GainMapMetadata metadata = AppleGainMapMetadata(headroom);
        EXPECT_NEAR(AppleHeadroomOf(metadata.channels[0]), headroom, 1e-9);
        const std::array<uint8_t, 256> iso = AppleToIsoSamples(headroom);
        const std::array<uint8_t, 256> back = IsoToAppleSamples(metadata.channels[0], headroom);
        const double step = std::log2(headroom) / 255;
        for (int sample = 0; sample < 256; ++sample) {
            EXPECT_LE(std::fabs(std::log2(AppleGain(back[iso[sample]], headroom) /
                                          AppleGain(uint8_t(sample), headroom))),
                      step + 1e-9)
                << "headroom " << headroom << " sample " << sample;
        }
        EXPECT_EQ(back[iso[0]], 0);
        EXPECT_EQ(back[iso[255]], 255);
    }
    const GainMapChannel channel{-0.5, 2.0, 0.7, 0, 0};
    const double headroom = AppleHeadroomOf(channel);
    EXPECT_DOUBLE_EQ(headroom, 4.0);
    const std::array<uint8_t, 256> apple = IsoToAppleSamples(channel, headroom);
    for (int sample = 0; sample < 256; ++sample) {
        const double gain = ChannelGain(channel, sample / 255.0, 1.0);
        if (gain <= 1.0) {
            EXPECT_EQ(apple[sample], 0) << sample;  // gains below 1 are 1 in Apple's form
            continue;
        }
        // Apple's gain of the sample chosen is the nearest to the ISO gain of the neighbours'.
        const double mine = std::fabs(AppleGain(apple[sample], headroom) - gain);
        for (const int other : {apple[sample] - 1, apple[sample] + 1}) {
            if (other >= 0 && other <= 255) {
                EXPECT_LE(mine, std::fabs(AppleGain(uint8_t(other), headroom) - gain) + 1e-3) << sample;
            }
        }
    }
    EXPECT_EQ(apple[255], 255);
    EXPECT_THROW(AppleHeadroomOf(GainMapChannel{-1.0, 0.0, 1, 0, 0}), GainMapError);
}

TEST(AppleGainMap, ConvertedSamplesRiseWithTheAppleSamples) {
    const std::array<uint8_t, 256> samples = AppleToIsoSamples(3.4822);
    for (int sample = 1; sample < 256; ++sample) {
        EXPECT_GE(samples[sample], samples[sample - 1]);
    }
}

}  // namespace
}  // namespace Tessellix::GainMap
