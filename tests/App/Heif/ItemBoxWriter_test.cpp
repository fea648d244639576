// The boxes that list items, written and read back by the project's reader: every item keeps its
// 'infe' box, its associations as stored (index 0 and the essential bit too), its place ('mdat' or
// 'idat') and its bytes, and every reference its targets, with 16-bit ids and with 32-bit ones.
#include "App/Heif/ItemBoxWriter.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "App/Heif/HeifParser.h"

namespace Tessellix::Test {
namespace {

using Heif::HeifPropertyAssociation;
using Heif::ItemId;
using Heif::ItemToWrite;

// Major brand 'heic', minor version 0, then the compatible brands 'mif1' and 'heic'. EndBox takes
// back the value BeginBox returned, so the two calls must stay paired around the payload.
std::vector<uint8_t> Ftyp() {
    Heif::ByteWriter out;
    const std::size_t box = out.BeginBox("ftyp");
    out.FourCC("heic");
    out.U32(0);
    out.FourCC("mif1");
    out.FourCC("heic");
    out.EndBox(box);
    return out.Data();
}

// An image size property: a full box of version 0 without flags, holding width and height as
// 32-bit numbers. The test tells the properties apart by their width.
std::vector<uint8_t> Ispe(uint32_t width, uint32_t height) {
    Heif::ByteWriter out;
    const std::size_t box = out.BeginFullBox("ispe", 0, 0);
    out.U32(width);
    out.U32(height);
    out.EndBox(box);
    return out.Data();
}

// Builds an item whose bytes have a place in the file: construction method 0 stands for 'mdat', 1
// for 'idat'. The association fields keep their defaults, so a test that wants the item listed
// with associations sets them afterwards.
ItemToWrite Item(ItemId id, const std::string& type, uint8_t constructionMethod, std::vector<uint8_t> data) {
    ItemToWrite item;
    item.id = id;
    item.infe = Heif::InfeBox(id, type, false, "application/rdf+xml");
    item.located = true;
    item.constructionMethod = constructionMethod;
    item.data = std::move(data);
    return item;
}

// The metadata goes through a callback because WriteItemFile supplies the field widths and the
// start of 'mdat', which the item locations depend on. The lambda captures this function's
// arguments by reference, so `parts` must not be kept beyond the call.
std::vector<uint8_t> WriteFile(ItemId primary, const std::vector<ItemToWrite>& items,
                               const std::vector<Heif::HeifReference>& references,
                               const std::vector<std::vector<uint8_t>>& properties) {
    Heif::ItemFileParts parts;
    parts.ftyp = Ftyp();
    parts.writeMeta = [&](Heif::ByteWriter& out, const Heif::ItemFieldWidths& widths, uint64_t mdatStart) {
        Heif::WriteImageMeta(out, primary, items, references, properties, widths, mdatStart);
    };
    return Heif::WriteItemFile(parts, items, references);
}

struct IdCase {
    const char* name;
    ItemId base;  // ids are base + 1, base + 2, base + 3
    // Number of 'ispe' boxes to write. It must be at least 1, as the test associates both index 1
    // and the last index.
    std::size_t properties;
};

class ItemBoxWriter : public ::testing::TestWithParam<IdCase> {};

TEST_P(ItemBoxWriter, ReaderSeesWhatWasWritten) {
    const ItemId first = GetParam().base + 1, second = GetParam().base + 2, third = GetParam().base + 3;
    std::vector<std::vector<uint8_t>> properties;
    for (std::size_t i = 0; i < GetParam().properties; ++i) {
        // Each width is unique: the property with 1-based index n is 63 + n wide, so a width read
        // back reveals which index was resolved.
        properties.push_back(Ispe(64 + uint32_t(i), 48));
    }
    // Association indices count from 1, so the count is also the last index. With 200 properties
    // it exceeds 127, the most a 7-bit index holds, and needs the 15-bit form.
    const uint16_t last = uint16_t(properties.size());
    // An 'idat' item stands between two 'mdat' items, so the third item's place must allow for the
    // first one's bytes but not for the second's.
    std::vector<ItemToWrite> items = {Item(first, "mime", 0, {1, 2, 3, 4, 5}),
                                      Item(second, "Exif", 1, {0, 0, 0, 0, 'M', 'M', 0, 42}),
                                      Item(third, "mime", 0, {9, 8, 7})};
    items[0].hasAssociations = true;
    items[0].associations = {HeifPropertyAssociation{1, true}, HeifPropertyAssociation{0, false},
                             HeifPropertyAssociation{last, false}};
    items[2].hasAssociations = true;  // listed with no property
    const std::vector<Heif::HeifReference> references = {{"cdsc", second, {first, third}}};

    const std::vector<uint8_t> file = WriteFile(first, items, references, properties);
    const Heif::HeifFileModel model = Heif::ParseHeif(file.data(), file.size(), Heif::HeifLimits{});

    ASSERT_EQ(model.itemOrder, (std::vector<ItemId>{first, second, third}));
    EXPECT_EQ(model.primaryId, first);
    for (const ItemToWrite& written : items) {
        SCOPED_TRACE("item " + std::to_string(written.id));
        const Heif::HeifItem& read = model.items.at(written.id);
        EXPECT_EQ(read.infeBox, written.infe);
        ASSERT_TRUE(read.location);
        EXPECT_EQ(read.location->constructionMethod, written.constructionMethod);
        ASSERT_EQ(read.location->extents.size(), 1u);
        const Heif::HeifExtent& extent = read.location->extents[0];
        // Extents of method 0 are looked up from the start of the file, those of method 1 from the
        // start of the 'idat' payload.
        const std::vector<uint8_t>& source = written.constructionMethod == 0 ? file : model.idat;
        // Has to end the test on failure, since the iterators below would otherwise run past the
        // end of `source`.
        ASSERT_LE(extent.offset + extent.length, source.size());
        EXPECT_EQ(std::vector<uint8_t>(source.begin() + extent.offset,
                                       source.begin() + extent.offset + extent.length),
                  written.data);
        // Tells an item without an association entry (the second) from one listed with nothing
        // (the third), which must read back as an empty list.
        ASSERT_EQ(read.associations.has_value(), written.hasAssociations);
        if (read.associations) {
            ASSERT_EQ(read.associations->size(), written.associations.size());
            for (std::size_t a = 0; a < written.associations.size(); ++a) {
                EXPECT_EQ((*read.associations)[a].index, written.associations[a].index);
                EXPECT_EQ((*read.associations)[a].essential, written.associations[a].essential);
            }
        }
    }
    // The later of two 'ispe' holds, so the widest index is resolved too.
    EXPECT_EQ(model.items.at(first).properties.ispe->width, 64u + last - 1);
    ASSERT_EQ(model.references.size(), 1u);
    EXPECT_EQ(model.references[0].type, "cdsc");
    EXPECT_EQ(model.references[0].from, second);
    EXPECT_EQ(model.references[0].to, (std::vector<ItemId>{first, third}));
}

// Ids start at base + 1: 0x101 still fits in 16 bits, while 0x12341 needs 32. The lambda turns
// each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Heif, ItemBoxWriter,
                         ::testing::Values(IdCase{"ShortIdsNarrowIndices", 0, 3},
                                           IdCase{"ShortIdsWideIndices", 0x100, 200},
                                           IdCase{"LongIds", 0x12340, 2}),
                         [](const ::testing::TestParamInfo<IdCase>& param) { return param.param.name; });

}  // namespace
}  // namespace Tessellix::Test
