// Small HEIF files built in memory for reader tests: a grid of tiles whose every box can be
// bent to show one fault at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fstream>

#include <gtest/gtest.h>

#include "App/Heif/HeifModel.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {

using Bytes = std::vector<uint8_t>;

struct TileSpec {
    Heif::ItemId id = 0;
    uint32_t width = 64;
    uint32_t height = 64;
    bool hasHvcC = true;
    bool hasIspe = true;
    uint8_t hvcCProfile = 1;  // general_profile_idc of the record, to make configurations differ
    int slices = 1;           // slice segments of each coded picture in the tile's data
    int pictures = 1;         // coded pictures in the tile's data
    std::string auxC = {};    // when not empty, an 'auxC' property of this type
    // When not 0, the 'hvcC' holds an SPS that codes pictures of this size.
    uint32_t codedWidth = 0;
    uint32_t codedHeight = 0;
};

struct ReferenceSpec {
    std::string type;
    Heif::ItemId from = 0;
    std::vector<Heif::ItemId> to;
};

// By default: grid item 1 (one row, two columns, 128x64) of the 64x64 hvc1 tiles 2 and 3.
struct GridFileSpec {
    uint32_t rows = 1;
    uint32_t columns = 2;
    uint32_t outputWidth = 128;
    uint32_t outputHeight = 64;
    std::vector<TileSpec> tiles{{2}, {3}};
    std::vector<Heif::ItemId> dimg{2, 3};
    std::vector<ReferenceSpec> extraReferences;
    uint8_t tileConstructionMethod = 0;
    uint64_t tileOffsetShift = 0;  // added to every tile's extent offset
    // When not 0, every tile's extent is the same slice unit of this many bytes.
    uint32_t sharedSliceSize = 0;
    bool irot90 = false;  // an 'irot' of 90 degrees on the grid
    // When not 0, one ICC profile ('colr' 'prof') of this many bytes associated with every tile.
    uint32_t sharedIccSize = 0;
    // When not 0, one 'pixi' of this many 8-bit channels associated with every tile.
    uint8_t sharedPixiChannels = 0;
    uint8_t ipmaVersion = 0;
    uint32_t ipmaFlags = 0;
    Bytes gridDescriptorTail;  // appended to the grid descriptor
    std::string gridName;      // item_name of the grid
};

inline void AppendU8(Bytes& out, uint64_t value) {
    out.push_back(static_cast<uint8_t>(value));
}
inline void AppendU16(Bytes& out, uint64_t value) {
    AppendU8(out, value >> 8);
    AppendU8(out, value);
}
inline void AppendU32(Bytes& out, uint64_t value) {
    AppendU16(out, value >> 16);
    AppendU16(out, value);
}
inline void AppendFourCC(Bytes& out, const char* fourcc) {
    out.insert(out.end(), fourcc, fourcc + 4);
}

inline Bytes MakeBox(const char* type, const Bytes& payload) {
    Bytes box;
    AppendU32(box, payload.size() + 8);
    AppendFourCC(box, type);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

inline Bytes MakeFullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes body;
    AppendU32(body, (uint32_t(version) << 24) | flags);
    body.insert(body.end(), payload.begin(), payload.end());
    return MakeBox(type, body);
}

// Minimal length-prefixed IDR slice units standing for a tile's coded data: each picture's first
// segment has first_slice_segment_in_pic_flag set, the segments after it have it clear.
inline Bytes FakeTileData(Heif::ItemId id, int slices = 1, int pictures = 1) {
    Bytes data;
    for (int picture = 0; picture < pictures; ++picture) {
        for (int i = 0; i < slices; ++i) {
            AppendU32(data, 4);
            AppendU8(data, 19 << 1);  // IDR_W_RADL
            AppendU8(data, 1);
            AppendU8(data, i == 0 ? 0xaf : 0x2f);
            AppendU8(data, static_cast<uint8_t>(id));
        }
    }
    return data;
}

namespace Detail {

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// An SPS unit up to the bit depths (Main profile, 4:2:0, 8 bits) for pictures of width x height.
inline Bytes MakeSps(uint32_t width, uint32_t height) {
    RbspWriter bits;
    bits.U(8, 0x01);         // the second byte of the unit header: layer 0, temporal id 0
    bits.U(4, 0);            // sps_video_parameter_set_id
    bits.U(3, 0);            // sps_max_sub_layers_minus1
    bits.Flag(true);         // sps_temporal_id_nesting_flag
    bits.U(8, 1);            // profile space, tier, general_profile_idc 1
    bits.U(32, 0x60000000);  // compatibility flags
    bits.U(4, 0x9);          // progressive, interlaced, non-packed, frame-only
    bits.U(44, 0);           // reserved
    bits.U(8, 93);           // general_level_idc
    bits.Ue(0);              // sps_seq_parameter_set_id
    bits.Ue(1);              // chroma_format_idc
    bits.Ue(width);
    bits.Ue(height);
    bits.Flag(false);  // conformance_window_flag
    bits.Ue(0);        // bit_depth_luma_minus8
    bits.Ue(0);        // bit_depth_chroma_minus8
    const Bytes unit = AnnexBUnit(33 << 1, bits.Finish());
    return Bytes(unit.begin() + 4, unit.end());  // the record stores units without start codes
}

inline Bytes MakeHvcC(uint8_t profile, uint32_t codedWidth = 0, uint32_t codedHeight = 0) {
    Bytes record(23, 0);
    record[0] = 1;        // configurationVersion
    record[1] = profile;  // general_profile_space, tier, profile_idc
    record[21] = 0xff;    // lengthSizeMinusOne = 3
    if (codedWidth != 0) {
        const Bytes sps = MakeSps(codedWidth, codedHeight);
        record[22] = 1;  // numOfArrays
        AppendU8(record, 0x80 | 33);
        AppendU16(record, 1);
        AppendU16(record, sps.size());
        Append(record, sps);
    }
    return record;
}

inline Bytes MakeIspe(uint32_t width, uint32_t height) {
    Bytes payload;
    AppendU32(payload, width);
    AppendU32(payload, height);
    return MakeFullBox("ispe", 0, 0, payload);
}

inline Bytes MakeInfe(Heif::ItemId id, const char* type, const std::string& name = "") {
    Bytes payload;
    AppendU16(payload, id);
    AppendU16(payload, 0);
    AppendFourCC(payload, type);
    payload.insert(payload.end(), name.begin(), name.end());
    AppendU8(payload, 0);
    return MakeFullBox("infe", 2, 0, payload);
}

inline Bytes MakeMeta(const GridFileSpec& spec, uint64_t tileDataStart, const Bytes& gridDescriptor) {
    Bytes hdlr;
    AppendU32(hdlr, 0);
    AppendFourCC(hdlr, "pict");
    hdlr.resize(hdlr.size() + 12, 0);
    AppendU8(hdlr, 0);

    Bytes pitm;
    AppendU16(pitm, 1);

    Bytes iinf;
    AppendU16(iinf, 1 + spec.tiles.size());
    Append(iinf, MakeInfe(1, "grid", spec.gridName));
    for (const TileSpec& tile : spec.tiles) {
        Append(iinf, MakeInfe(tile.id, "hvc1"));
    }

    Bytes iloc;
    AppendU16(iloc, 0x4400);  // offset and length 4 bytes, no base offset, no index
    AppendU16(iloc, 1 + spec.tiles.size());
    AppendU16(iloc, 1);
    AppendU16(iloc, 1);  // construction method 1 ('idat')
    AppendU16(iloc, 0);
    AppendU16(iloc, 1);
    AppendU32(iloc, 0);
    AppendU32(iloc, gridDescriptor.size());
    uint64_t offset = tileDataStart + spec.tileOffsetShift;
    for (const TileSpec& tile : spec.tiles) {
        const uint64_t length = spec.sharedSliceSize != 0
                                    ? spec.sharedSliceSize
                                    : FakeTileData(tile.id, tile.slices, tile.pictures).size();
        AppendU16(iloc, tile.id);
        AppendU16(iloc, spec.tileConstructionMethod);
        AppendU16(iloc, 0);
        AppendU16(iloc, 1);
        AppendU32(iloc, offset);
        AppendU32(iloc, length);
        offset += spec.sharedSliceSize != 0 ? 0 : length;
    }

    Bytes iref;
    std::vector<ReferenceSpec> references{{"dimg", 1, spec.dimg}};
    references.insert(references.end(), spec.extraReferences.begin(), spec.extraReferences.end());
    for (const ReferenceSpec& reference : references) {
        Bytes payload;
        AppendU16(payload, reference.from);
        AppendU16(payload, reference.to.size());
        for (const Heif::ItemId to : reference.to) {
            AppendU16(payload, to);
        }
        Append(iref, MakeBox(reference.type.c_str(), payload));
    }

    // Properties: 1 grid ispe, 2 irot, then per tile hvcC and ispe.
    Bytes ipco = MakeIspe(spec.outputWidth, spec.outputHeight);
    Append(ipco, MakeBox("irot", Bytes{1}));
    Bytes ipma;
    AppendU32(ipma, 1 + spec.tiles.size());
    AppendU16(ipma, 1);
    AppendU8(ipma, spec.irot90 ? 2 : 1);
    AppendU8(ipma, 1);
    if (spec.irot90) {
        AppendU8(ipma, 0x80 | 2);
    }
    uint8_t index = 3;
    const uint8_t iccIndex = static_cast<uint8_t>(index + 2 * spec.tiles.size());
    // The 'auxC' properties come after the ICC profile, one per tile that has one.
    uint8_t auxCIndex = static_cast<uint8_t>(iccIndex + (spec.sharedIccSize != 0 ? 1 : 0));
    // The 'pixi' comes last.
    const uint8_t pixiIndex = static_cast<uint8_t>(
        auxCIndex + std::count_if(spec.tiles.begin(), spec.tiles.end(),
                                  [](const TileSpec& tile) { return !tile.auxC.empty(); }));
    for (const TileSpec& tile : spec.tiles) {
        Append(ipco, MakeBox("hvcC", MakeHvcC(tile.hvcCProfile, tile.codedWidth, tile.codedHeight)));
        Append(ipco, MakeIspe(tile.width, tile.height));
        AppendU16(ipma, tile.id);
        AppendU8(ipma, uint8_t(tile.hasHvcC) + uint8_t(tile.hasIspe) + uint8_t(spec.sharedIccSize != 0) +
                           uint8_t(!tile.auxC.empty()) + uint8_t(spec.sharedPixiChannels != 0));
        if (tile.hasHvcC) {
            AppendU8(ipma, 0x80 | index);
        }
        if (tile.hasIspe) {
            AppendU8(ipma, index + 1);
        }
        if (spec.sharedIccSize != 0) {
            AppendU8(ipma, iccIndex);
        }
        if (!tile.auxC.empty()) {
            AppendU8(ipma, 0x80 | auxCIndex++);
        }
        if (spec.sharedPixiChannels != 0) {
            AppendU8(ipma, pixiIndex);
        }
        index += 2;
    }
    if (spec.sharedIccSize != 0) {
        Bytes colr;
        AppendFourCC(colr, "prof");
        colr.resize(colr.size() + spec.sharedIccSize, 0x5a);
        Append(ipco, MakeBox("colr", colr));
    }
    for (const TileSpec& tile : spec.tiles) {
        if (!tile.auxC.empty()) {
            Bytes type(tile.auxC.begin(), tile.auxC.end());
            type.push_back(0);
            Append(ipco, MakeFullBox("auxC", 0, 0, type));
        }
    }
    if (spec.sharedPixiChannels != 0) {
        Bytes pixi{spec.sharedPixiChannels};
        pixi.resize(pixi.size() + spec.sharedPixiChannels, 8);
        Append(ipco, MakeFullBox("pixi", 0, 0, pixi));
    }
    Bytes iprp = MakeBox("ipco", ipco);
    Append(iprp, MakeFullBox("ipma", spec.ipmaVersion, spec.ipmaFlags, ipma));

    Bytes meta = MakeFullBox("hdlr", 0, 0, hdlr);
    Append(meta, MakeFullBox("pitm", 0, 0, pitm));
    Append(meta, MakeFullBox("iinf", 0, 0, iinf));
    Append(meta, MakeFullBox("iloc", 1, 0, iloc));
    Append(meta, MakeFullBox("iref", 0, 0, iref));
    Append(meta, MakeBox("iprp", iprp));
    Append(meta, MakeBox("idat", gridDescriptor));
    return MakeFullBox("meta", 0, 0, meta);
}

}  // namespace Detail

inline Bytes BuildGridFile(const GridFileSpec& spec) {
    using Detail::Append;
    using Detail::MakeMeta;
    Bytes ftypPayload;
    AppendFourCC(ftypPayload, "heic");
    AppendU32(ftypPayload, 0);
    AppendFourCC(ftypPayload, "mif1");
    AppendFourCC(ftypPayload, "heic");
    Bytes file = MakeBox("ftyp", ftypPayload);

    Bytes grid{0, 0, static_cast<uint8_t>(spec.rows - 1), static_cast<uint8_t>(spec.columns - 1)};
    AppendU16(grid, spec.outputWidth);
    AppendU16(grid, spec.outputHeight);
    Detail::Append(grid, spec.gridDescriptorTail);

    // The meta box's size does not depend on the offsets it holds.
    const std::size_t metaSize = MakeMeta(spec, 0, grid).size();
    const uint64_t tileDataStart = file.size() + metaSize + 8;
    Append(file, MakeMeta(spec, tileDataStart, grid));
    Bytes mdat;
    if (spec.sharedSliceSize != 0) {
        AppendU32(mdat, spec.sharedSliceSize - 4);
        AppendU8(mdat, 19 << 1);  // IDR_W_RADL
        mdat.resize(spec.sharedSliceSize, 1);
    } else {
        for (const TileSpec& tile : spec.tiles) {
            Append(mdat, FakeTileData(tile.id, tile.slices, tile.pictures));
        }
    }
    Append(file, MakeBox("mdat", mdat));
    return file;
}

// Writes `bytes` to a fresh file under the test temporary folder and returns its path.
inline std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
    const std::string path = ScratchPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A copy of heif/NAME (a fixture or a real file) whose bytes after the first occurrence of `find`
// (from `skip` bytes into it) are replaced by `bytes`: a file bent to show one fault.
inline std::string BentSharedFile(const std::string& name, const std::string& find, std::size_t skip,
                                  const Bytes& bytes) {
    Bytes data = ReadBinaryFile(HeifSample(name));
    const Bytes pattern(find.begin(), find.end());
    const auto at = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    if (at == data.end() || std::size_t(data.end() - at) < skip + bytes.size()) {
        ADD_FAILURE() << "no room for the change after '" << find << "' in " << name;
        return "";
    }
    std::copy(bytes.begin(), bytes.end(), at + static_cast<std::ptrdiff_t>(skip));
    const std::string change = find + std::to_string(skip) + std::string(bytes.begin(), bytes.end());
    return WriteTempFile("bent_" + std::to_string(std::hash<std::string>()(change)) + "_" + name, data);
}

}  // namespace Tessellix::Test
