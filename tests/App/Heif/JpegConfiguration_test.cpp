// 'jpgC': the shared marker segments of JPEG items, checked segment by segment and put before the
// item's data with one SOI whichever of the two carries it.
#include "App/Heif/JpegConfiguration.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Heif {
namespace {

using Bytes = std::vector<uint8_t>;

// The length counts its own two bytes but not the marker, so the whole segment takes 6 bytes. That
// is why faults placed after it are expected at byte 6.
const Bytes kDqt = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01};  // a segment of 4 bytes after its marker
const Bytes kCom = {0xFF, 0xFE, 0x00, 0x03, 'x'};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

TEST(JpegConfiguration, SegmentsAreCheckedOneByOne) {
    struct Case {
        const char* name;
        Bytes jpgC;
        // Only the start of the message is given; the text after it is not checked.
        const char* fault;  // empty: none
    };
    // For the segment cut short, 6 + 5 bytes make the 11 in the message, while a length of 9 at
    // byte 6 would need 6 + 2 + 9 = 17. With three bytes left there is no room for a marker and a
    // length, which take 4. An SOI is accepted at byte 0 only.
    const Case cases[] = {
        {"empty", {}, ""},
        {"tables", Join({kDqt, kCom}), ""},
        {"after an SOI", Join({{0xFF, 0xD8}, kDqt}), ""},
        {"a lone SOI", {0xFF, 0xD8}, ""},
        {"no marker", {0x00, 0xDB, 0x00, 0x02}, "has no marker segment at byte 0"},
        {"a segment cut short", Join({kDqt, {0xFF, 0xC4, 0x00, 0x09, 0x00}}),
         "has a segment (marker 0xFFC4) of 9 bytes at byte 6 that does not fit its 11 bytes"},
        {"a length below 2", {0xFF, 0xDB, 0x00, 0x01}, "has a segment (marker 0xFFDB) of 1 bytes at byte 0"},
        {"three bytes left", Join({kDqt, {0xFF, 0xDB, 0x00}}), "has no marker segment at byte 6"},
        {"a start of scan", Join({kDqt, {0xFF, 0xDA, 0x00, 0x02}}), "holds marker 0xFFDA at byte 6"},
        {"an end of image", {0xFF, 0xD9, 0x00, 0x02}, "holds marker 0xFFD9 at byte 0"},
        {"a second SOI", {0xFF, 0xD8, 0xFF, 0xD8, 0x00, 0x02}, "holds marker 0xFFD8 at byte 2"},
        {"a restart marker", {0xFF, 0xD3, 0x00, 0x02}, "holds marker 0xFFD3 at byte 0"},
    };
    for (const Case& c : cases) {
        const std::string fault = JpegConfigurationFault(c.jpgC);
        // Every string starts with an empty one, so the prefix check below would accept any fault
        // here; the clean cases need an exact comparison.
        if (std::string(c.fault).empty()) {
            EXPECT_EQ(fault, "") << c.name;
        } else {
            EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << c.name << ": " << fault;
        }
    }
}

TEST(JpegConfiguration, TheStreamHasOneSoiBeforeTheSegmentsAndTheData) {
    const Bytes soi = {0xFF, 0xD8};
    const Bytes rest = {0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9};
    const Bytes expected = Join({soi, kDqt, rest});
    // The four pairings put an SOI in neither part, in one of them or in both, and all must give
    // the same stream.
    for (const Bytes& jpgC : {kDqt, Join({soi, kDqt})}) {
        for (const Bytes& data : {rest, Join({soi, rest})}) {
            EXPECT_EQ(WithJpegConfiguration(jpgC, data.data(), data.size()), expected);
        }
    }
    // With no item data the result is just the SOI and the segments; no end marker is added.
    EXPECT_EQ(WithJpegConfiguration(kDqt, nullptr, 0), Join({soi, kDqt}));
}

}  // namespace
}  // namespace Tessellix::Heif
