// Damaged and crafted variants of the fixtures and the real HEIF files: every one decodes (and writes) or
// fails with the decoder's or the writer's own error and a message; none may crash, hang or read out of
// bounds. The variants come from a fixed seed per file, so a failure names a variant that can be rebuilt.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifFile.h"
#include "App/Image/ImageError.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// A box of the file (ISO/IEC 14496-12 4.2): where its header starts and how it nests.
struct BoxSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t headerSize = 8;
    std::string type;
    std::vector<std::size_t> ancestors;  // indices into the span list, outermost first
};

// A range of the file that a mutation aims at: a box payload or an item's data.
struct Region {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
};

uint32_t ReadU32(const Bytes& bytes, std::size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

void WriteU32(Bytes& bytes, std::size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + std::size_t(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// Bytes between a container's header and its first child box.
std::size_t ChildrenStart(const Bytes& bytes, const std::string& type, std::size_t payload) {
    if (type == "meta" || type == "iref") {
        return payload + 4;
    }
    if (type == "iinf") {
        return payload + 4 + (bytes[payload] == 0 ? 2 : 4);
    }
    return payload;
}

// The boxes of the real files have plain 32-bit sizes; the walk stops at anything else.
void WalkBoxes(const Bytes& bytes, std::size_t begin, std::size_t end,
               const std::vector<std::size_t>& ancestors, std::vector<BoxSpan>& spans) {
    std::size_t at = begin;
    while (at + 8 <= end) {
        const uint32_t size = ReadU32(bytes, at);
        if (size < 8 || size > end - at) {
            return;
        }
        BoxSpan span;
        span.offset = at;
        span.size = size;
        span.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        span.ancestors = ancestors;
        spans.push_back(span);
        const bool container = span.type == "meta" || span.type == "iprp" || span.type == "ipco" ||
                               span.type == "iinf" || span.type == "iref";
        if (container) {
            std::vector<std::size_t> inner = ancestors;
            inner.push_back(spans.size() - 1);
            WalkBoxes(bytes, ChildrenStart(bytes, span.type, at + 8), at + size, inner, spans);
        }
        at += size;
    }
}

std::vector<Region> TargetRegions(const Bytes& bytes, const std::vector<BoxSpan>& spans,
                                  const std::string& path) {
    std::vector<Region> regions;
    std::size_t idatPayload = 0;
    for (const BoxSpan& span : spans) {
        if (span.type == "iloc" || span.type == "ipma" || span.type == "iref" || span.type == "hvcC" ||
            span.type == "ispe" || span.type == "infe" || span.type == "pitm" || span.type == "idat" ||
            span.type == "iinf" || span.type == "irot" || span.type == "imir" || span.type == "clap" ||
            span.type == "colr" || span.type == "ftyp") {
            regions.push_back({span.type, span.offset + 8, span.size - 8});
        }
        if (span.type == "idat") {
            idatPayload = span.offset + 8;
        }
    }
    // The grid descriptor and the slice headers are item data, located through 'iloc'.
    const Heif::HeifFile file(path);
    int sliceHeaders = 0;
    for (const Heif::ItemId id : file.Model().itemOrder) {
        const Heif::HeifItem& item = file.Item(id);
        if (item.type == "hvc1" && item.location && item.location->constructionMethod == 0 &&
            sliceHeaders < 2) {
            const Heif::HeifExtent& extent = item.location->extents.front();
            regions.push_back(
                {"slice header", std::size_t(extent.offset), std::min<std::size_t>(8, extent.length)});
            ++sliceHeaders;
        }
    }
    const Heif::HeifItem& primary = file.Item(file.Model().primaryId);
    if (primary.type == "grid" && primary.location && !primary.location->extents.empty()) {
        const Heif::HeifExtent& extent = primary.location->extents.front();
        const std::size_t base = primary.location->constructionMethod == 1 ? idatPayload : 0;
        regions.push_back({"grid", base + std::size_t(extent.offset), std::size_t(extent.length)});
    }
    EXPECT_LE(regions.size(), bytes.size());
    return regions;
}

class Mutator {
public:
    Mutator(const Bytes& original, const std::string& path, uint32_t seed)
        : m_original(original), m_random(seed) {
        WalkBoxes(m_original, 0, m_original.size(), {}, m_spans);
        m_regions = TargetRegions(m_original, m_spans, path);
    }

    bool Usable() const { return !m_spans.empty() && !m_regions.empty(); }

    // One variant of the file and what was done to it.
    Bytes Next(std::string& what) {
        Bytes bytes = m_original;
        switch (Pick(7)) {
            case 0:
                FlipInHeader(bytes, what);
                break;
            case 1:
            case 2:
                FlipInRegion(bytes, what);
                break;
            case 3:
                BendSize(bytes, what);
                break;
            case 4:
                Truncate(bytes, what);
                break;
            case 5:
                RetypeProperty(bytes, what);
                break;
            default:
                Duplicate(bytes, what);
        }
        return bytes;
    }

private:
    std::size_t Pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }

    void FlipInHeader(Bytes& bytes, std::string& what) {
        const BoxSpan& span = m_spans[Pick(m_spans.size())];
        const std::size_t at = span.offset + Pick(8);
        const uint8_t mask = static_cast<uint8_t>(1u << Pick(8));
        bytes[at] ^= mask;
        what = "flipped bit " + std::to_string(mask) + " at " + std::to_string(at) + " in the '" + span.type +
               "' header";
    }

    void FlipInRegion(Bytes& bytes, std::string& what) {
        const Region& region = m_regions[Pick(m_regions.size())];
        if (region.size == 0) {
            what = "nothing (empty '" + region.name + "')";
            return;
        }
        const std::size_t at = region.offset + Pick(region.size);
        // Single bits find off-by-one checks, whole bytes find unchecked counts and widths.
        const uint8_t values[] = {0x00, 0xff, 0x80, 0x7f, 0x01};
        const std::size_t choice = Pick(6);
        bytes[at] = choice < 5 ? values[choice] : static_cast<uint8_t>(bytes[at] ^ (1u << Pick(8)));
        what = "set byte " + std::to_string(at) + " of '" + region.name + "' to " + std::to_string(bytes[at]);
    }

    void BendSize(Bytes& bytes, std::string& what) {
        const BoxSpan& span = m_spans[Pick(m_spans.size())];
        const std::size_t parentEnd = span.ancestors.empty() ? bytes.size()
                                                             : m_spans[span.ancestors.back()].offset +
                                                                   m_spans[span.ancestors.back()].size;
        const uint64_t sizes[] = {
            0, 1, 7, 8, 0xffffffffu, parentEnd - span.offset + 1, span.size + 1, span.size - 1};
        const uint64_t size = sizes[Pick(8)];
        WriteU32(bytes, span.offset, size);
        what = "size of '" + span.type + "' at " + std::to_string(span.offset) + " set to " +
               std::to_string(size);
    }

    void Truncate(Bytes& bytes, std::string& what) {
        // Half of the cuts fall on a box boundary, where a reader may think it is done.
        const std::size_t length =
            Pick(2) == 0 ? Pick(bytes.size()) : m_spans[Pick(m_spans.size())].offset + Pick(2) * 8;
        bytes.resize(std::min(length, bytes.size()));
        what = "cut to " + std::to_string(bytes.size()) + " bytes";
    }

    // A property read as another kind: the transforms and colour of the writers get values that
    // were never meant for them.
    void RetypeProperty(Bytes& bytes, std::string& what) {
        std::vector<const BoxSpan*> properties;
        for (const BoxSpan& span : m_spans) {
            if (!span.ancestors.empty() && m_spans[span.ancestors.back()].type == "ipco") {
                properties.push_back(&span);
            }
        }
        if (properties.empty()) {
            what = "nothing (no properties)";
            return;
        }
        const BoxSpan& span = *properties[Pick(properties.size())];
        const char* const types[] = {"irot", "imir", "clap", "colr", "ispe", "hvcC", "pixi"};
        const char* type = types[Pick(7)];
        std::memcpy(&bytes[span.offset + 4], type, 4);
        what = "'" + span.type + "' at " + std::to_string(span.offset) + " read as '" + type + "'";
    }

    // The copy follows its original; the enclosing boxes grow by its size so that both are read.
    void Duplicate(Bytes& bytes, std::string& what) {
        const BoxSpan& span = m_spans[Pick(m_spans.size())];
        const Bytes copy(bytes.begin() + std::ptrdiff_t(span.offset),
                         bytes.begin() + std::ptrdiff_t(span.offset + span.size));
        for (const std::size_t ancestor : span.ancestors) {
            WriteU32(bytes, m_spans[ancestor].offset, m_spans[ancestor].size + span.size);
        }
        bytes.insert(bytes.begin() + std::ptrdiff_t(span.offset + span.size), copy.begin(), copy.end());
        what = "duplicated '" + span.type + "' at " + std::to_string(span.offset);
    }

    const Bytes& m_original;
    std::mt19937 m_random;
    std::vector<BoxSpan> m_spans;
    std::vector<Region> m_regions;
};

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Decodes and writes the variant; anything but success or the documented errors fails the test.
void ExpectCleanOutcome(const std::string& input, const std::string& output, unsigned threads,
                        const std::string& what) {
    try {
        Decode::DecodeOptions decodeOptions;
        decodeOptions.threads = threads;
        const Decode::DecodedImage image = DecodeHeifFile(input, decodeOptions);
        Decode::WriteOptions writeOptions;
        writeOptions.threads = 1;
        Decode::WriteDecodedImage(image, output, Decode::OutputFormat::Y4m, writeOptions);
    } catch (const Heif::HeifError& error) {
        EXPECT_GT(std::strlen(error.what()), input.size() + 2) << what;
    } catch (const Image::ImageError& error) {
        EXPECT_GT(std::strlen(error.what()), 0u) << what;
    } catch (const std::exception& error) {
        ADD_FAILURE() << what << ": undocumented exception: " << error.what();
    }
}

struct HostileCase {
    const char* file;
    uint32_t seed;
    int variants;  // fewer for the larger pictures, whose survivors take longest to decode
};

class HostileFiles : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, EveryVariantDecodesOrFailsCleanly) {
    const HostileCase& hostile = GetParam();
    const std::string path = HeifSample(hostile.file);
    const Bytes original = ReadBinaryFile(path);
    ASSERT_FALSE(original.empty());
    Mutator mutator(original, path, hostile.seed);
    ASSERT_TRUE(mutator.Usable());
    const std::string input = ScratchPath(std::string("hostile_") + hostile.file);
    const std::string output = ScratchPath("hostile_out.y4m");
    for (int i = 0; i < hostile.variants; ++i) {
        std::string what;
        WriteFile(input, mutator.Next(what));
        // Every fourth variant goes through the decoder that decodes tiles ahead on threads.
        ExpectCleanOutcome(input, output, i % 4 == 0 ? 2 : 1,
                           std::string(hostile.file) + " variant " + std::to_string(i) + ": " + what);
    }
}

// The fixtures (small: many variants), then the real files when they are there.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFiles,
    testing::ValuesIn(AvailableCases(std::vector<HostileCase>{{"photo.heic", 5, 400},
                                                              {"grid_2x2.heic", 6, 400},
                                                              {"alpha_grid.heic", 7, 300},
                                                              {"overlay_alpha.heic", 8, 300},
                                                              {"slices_10bit.heic", 9, 300},
                                                              {"gainmap_iso.heic", 10, 300},
                                                              {"grid_960x640.heic", 1, 200},
                                                              {"zPug_3.heic", 2, 600},
                                                              {"empty_icc.heic", 3, 150},
                                                              {"autumn_1440x960.heic", 4, 100}},
                                     [](const HostileCase& c) { return "heif/" + std::string(c.file); })),
    [](const testing::TestParamInfo<HostileCase>& param) {
        std::string name = param.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace Tessellix::Test
