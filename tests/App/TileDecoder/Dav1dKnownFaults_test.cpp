// The AV1 data that libdav1d 1.0's AVX-512 Wiener filter cannot decode safely: the condition on a
// frame's restoration, the frame headers read to find it, and the decoder refusing such data where
// the fault is possible (and decoding it elsewhere) instead of ending the process.
#include "App/TileDecoder/Dav1dKnownFaults.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/TileDecoder/Av1Decoder.h"

namespace {

using Tessellix::TileDecoder::Av1ChromaRestoration;
using Tessellix::TileDecoder::Av1DecodeError;
using Tessellix::TileDecoder::Av1Decoder;
using Tessellix::TileDecoder::Av1DecoderSettings;
using Tessellix::TileDecoder::AvoidDav1dWienerFault;
using Tessellix::TileDecoder::Dav1dWienerFaultPossibleHere;
using Tessellix::TileDecoder::Dav1dWienerStoreFaults;
using Tessellix::TileDecoder::FindDav1dWienerFault;

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(Dav1dKnownFaults, TheFaultNeedsAWideLastChromaUnitAtAnOddMultipleOf32) {
    struct Case {
        unsigned width;
        bool faults;
    };
    // Chroma widths 65 to 79 fault (units 0-31, 32-79); 64, 80 (a last unit of 16) and 97 to 111
    // (the wide last unit starts at 64) do not.
    const Case cases[] = {{66, false},  {128, false},  {129, true},  {130, true},  {158, true}, {159, false},
                          {160, false}, {194, false},  {222, false}, {257, true},  {286, true}, {287, false},
                          {385, true},  {1920, false}, {2580, true}, {4224, false}};
    for (const Case& c : cases) {
        Av1ChromaRestoration frame;
        frame.upscaledWidth = c.width;
        frame.chromaUnitSize = 32;
        frame.chromaWiener = true;
        EXPECT_EQ(Dav1dWienerStoreFaults(frame), c.faults) << c.width;
        frame.chromaUnitSize = 64;
        EXPECT_FALSE(Dav1dWienerStoreFaults(frame)) << c.width;
        frame.chromaUnitSize = 32;
        frame.chromaWiener = false;
        EXPECT_FALSE(Dav1dWienerStoreFaults(frame)) << c.width;
        frame.chromaWiener = true;
        frame.bitDepth = 10;
        EXPECT_FALSE(Dav1dWienerStoreFaults(frame)) << c.width;
    }
}

// Reduced still-picture sequence headers and frames (8-bit 4:2:0 unless said), each frame's tile
// data two bytes; those that fault were seen to end the process in libdav1d 1.0.0 on an AVX-512 CPU.
TEST(Dav1dKnownFaults, FrameHeadersAreReadAsFarAsTheirRestoration) {
    struct Case {
        const char* name;
        const char* obus;
        bool faults;
    };
    const Case cases[] = {
        {"131 wide, chroma Wiener and switchable", "0a061c1c208a8540320a0a080082a14122a08130", true},
        {"130 wide (chroma 65)", "0a061c1ca07aa150320a0a080082a14114a08130", true},
        {"158 wide (chroma 79)", "0a061c1ca77aa150320a0a080082a14110a08130", true},
        {"257 wide (chroma 129), switchable", "0a061c20a01d50a8320a0a080082a14102a08130", true},
        {"131 wide coded at 66 with super-resolution", "0a061c1ca0baa150320a3d410010542822948130", true},
        {"with CDEF and screen content tools", "0a061c1ca0bae150320c42820020a85040aaa5288130", true},
        {"128 wide (chroma 64)", "0a061c18bff542a0320a0a080082a14114a08130", false},
        {"159 wide (a last unit of 16)", "0a061c1ca7baa150320a0a080082a14114a08130", false},
        {"194 wide (the wide last unit starts at 64)", "0a061c1cb07aa150320a0a080082a14114a08130", false},
        {"10-bit", "0a061c1ca0bab150320a0a080082a14114a08130", false},
        {"chroma self-guided", "0a061c1ca0baa150320a0a080082a1411ea08130", false},
        {"luma Wiener only", "0a061c1ca0baa150320a0a080082a14140408130", false},
        {"chroma units of 64", "0a061c1ca0baa150320a0a080082a14114208130", false},
        {"128x128 superblocks", "0a061c1ca0bea150320a0a080082a14114a08130", false},
        {"restoration off", "0a061c1ca0ba815032090a080082a141208130", false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> obus = FromHex(c.obus);
        const std::string fault = FindDav1dWienerFault(obus.data(), obus.size());
        EXPECT_EQ(!fault.empty(), c.faults) << c.name << ": " << fault;
        // Every prefix is read without a fault found past its end.
        for (std::size_t size = 0; size < obus.size(); ++size) {
            FindDav1dWienerFault(obus.data(), size);
        }
    }
}

std::vector<uint8_t> RegressionInput() {
    std::ifstream file(std::string(TESSELLIX_SOURCE_DIR) +
                           "/fuzz/seeds/heif/regression-dav1d-avx512-wiener-chroma-width-66.obu",
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The fuzz input that ended the process: its 12 bytes of OBUs given as both the configuration and
// the data, so that the frame header reads the second copy. It decodes (dav1d kept off the code
// that faults, or none there), or, where that cannot be done, is refused with the reason.
TEST(Dav1dKnownFaults, TheDecoderDecodesWhatWouldFaultOrRefusesIt) {
    const std::vector<uint8_t> input = RegressionInput();
    ASSERT_EQ(input.size(), 13u);
    std::vector<uint8_t> twice(input.begin() + 1, input.end());
    twice.insert(twice.end(), input.begin() + 1, input.end());
    EXPECT_FALSE(FindDav1dWienerFault(twice.data(), twice.size()).empty());

    Av1Decoder decoder(Av1DecoderSettings{});
    if (AvoidDav1dWienerFault()) {
        const auto picture =
            decoder.Decode(input.data() + 1, input.size() - 1, input.data() + 1, input.size() - 1);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetFrameInfo().width, 131u);
        return;
    }
    ASSERT_TRUE(Dav1dWienerFaultPossibleHere());
    try {
        decoder.Decode(input.data() + 1, input.size() - 1, input.data() + 1, input.size() - 1);
        FAIL() << "decoded";
    } catch (const Av1DecodeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "libdav1d " + Av1Decoder::Version() +
                      "'s AVX-512 code cannot decode safely this AV1 frame's chroma Wiener restoration "
                      "(32-sample units at a chroma width of 66); a newer libdav1d decodes it");
    }
}

}  // namespace
