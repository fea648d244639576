// The grid fixtures of the shared test data (grid/NAME.*): one coded packet of a grid image with
// its extradata, in length-prefixed or Annex B framing, and the facts of NAME.json. Header-only,
// so that the benchmarks read the same fixtures as the tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Format.h"
#include "Host/StreamRawMemory.h"
#include "Host/Video.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"

namespace Tessellix::Test::Grid {

enum class Framing { LengthPrefixed, AnnexB };

struct GridFixture {
    std::string name;
    Framing framing = Framing::LengthPrefixed;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    int tiles = 0;
    std::string composedMd5;
    std::vector<unsigned char> packet;
    std::vector<unsigned char> extradata;
};

inline std::vector<unsigned char> ReadFixtureFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("can't read " + path);
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The text after `"key":` in a flat JSON object, up to the next comma or closing brace, quotes
// and blanks removed; enough for the fixtures' own files.
inline std::string JsonField(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    std::size_t position = json.find(quoted);
    if (position == std::string::npos ||
        (position = json.find(':', position + quoted.size())) == std::string::npos) {
        throw std::runtime_error("no field " + key);
    }
    std::string value;
    for (std::size_t i = position + 1; i < json.size() && json[i] != ',' && json[i] != '}'; ++i) {
        if (json[i] != '"' && json[i] != ' ' && json[i] != '\n') {
            value.push_back(json[i]);
        }
    }
    return value;
}

// `directory` is the grid fixture folder (the test data's grid/).
inline GridFixture LoadGridFixture(const std::string& directory, const std::string& name, Framing framing) {
    const std::string base = directory + "/" + name;
    const std::vector<unsigned char> jsonBytes = ReadFixtureFile(base + ".json");
    const std::string json(jsonBytes.begin(), jsonBytes.end());
    GridFixture fixture;
    fixture.name = name;
    fixture.framing = framing;
    fixture.width = static_cast<uint32_t>(std::stoul(JsonField(json, "width")));
    fixture.height = static_cast<uint32_t>(std::stoul(JsonField(json, "height")));
    fixture.tileWidth = static_cast<uint32_t>(std::stoul(JsonField(json, "tile_width")));
    fixture.tileHeight = static_cast<uint32_t>(std::stoul(JsonField(json, "tile_height")));
    fixture.tiles = std::stoi(JsonField(json, "tiles"));
    fixture.composedMd5 = JsonField(json, "composed_yuv_md5");
    if (framing == Framing::LengthPrefixed) {
        fixture.packet = ReadFixtureFile(base + ".packet");
        fixture.extradata = ReadFixtureFile(base + ".hvcc");
    } else {
        fixture.packet = ReadFixtureFile(base + ".annexb.packet");
        fixture.extradata = ReadFixtureFile(base + ".annexb.extradata");
    }
    return fixture;
}

// The coded stream's format: HEVC, the picture size, the tile size under the grid keys and the
// fixture's extradata.
inline boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> MakeFixtureFormat(const GridFixture& fixture) {
    using Quillo::Conf::IFormatCodecVideo;
    auto format = IFormatCodecVideo::Create();
    format->SetCodecID(IFormatCodecVideo::CODEC_ID_HEVC);
    format->InitByPixelAspect(fixture.width, fixture.height, 1, 1);
    format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_WIDTH, int64_t{fixture.tileWidth});
    format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT, int64_t{fixture.tileHeight});
    format->SetExtradata(Quillo::BlobFF::Create(fixture.extradata.data(), fixture.extradata.size()));
    return format;
}

// The picture's time span in the fixture streams: one still picture, 40 ms long.
constexpr int64_t kFixtureDuration = 40000;

// A video stream holding the fixture's one packet at time 0.
inline boost::intrusive_ptr<Quillo::Proc::IStreamRaw> MakeFixtureStream(const GridFixture& fixture) {
    std::vector<boost::intrusive_ptr<Quillo::Proc::IDataPacket>> packets = {
        Quillo::Proc::MakePacket(fixture.packet.data(), fixture.packet.size(), 0, 0, kFixtureDuration, true)};
    return Quillo::Proc::StreamRawMemory::Create(Quillo::Proc::MEDIA_TYPE_VIDEO, MakeFixtureFormat(fixture),
                                                 std::move(packets), kFixtureDuration);
}

// The format of one tile, as the grid decoder gives it to its tile decoder.
inline boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> MakeFixtureTileFormat(
    const GridFixture& fixture) {
    auto format = MakeFixtureFormat(fixture)->Clone();
    format->InitByPixelAspect(fixture.tileWidth, fixture.tileHeight, 1, 1);
    return format;
}

// The packet's slice units, each with its own framing (its 4-byte length prefix, or 00 00 01): the
// packets that the grid decoder gives its tile decoder, in grid order.
inline std::vector<std::vector<unsigned char>> FixtureTilePackets(const GridFixture& fixture) {
    namespace Parsers = Quillo::Proc::CodecParsers;
    const std::size_t lengthSize = fixture.framing == Framing::LengthPrefixed ? 4 : 0;
    std::vector<std::vector<unsigned char>> tiles;
    for (const Parsers::NaluList& picture :
         Parsers::FramedPictures(fixture.packet.data(), fixture.packet.size(), lengthSize)) {
        std::vector<unsigned char>& tile = tiles.emplace_back(Parsers::NalusSize(picture));
        Parsers::CopyNalus(picture, tile.data());
    }
    return tiles;
}

// The picture's planes one after another, each row without its padding: the layout whose md5 the
// fixtures give.
inline std::vector<unsigned char> PackedPlanes(const Quillo::Proc::IDataVideo& picture) {
    std::vector<unsigned char> packed;
    for (int plane = 0; plane < picture.GetPlaneCount(); ++plane) {
        const std::size_t rowBytes = static_cast<std::size_t>(picture.GetPlaneWidth(plane)) *
                                     static_cast<std::size_t>(picture.GetBytesPerSample());
        for (int row = 0; row < picture.GetPlaneHeight(plane); ++row) {
            const unsigned char* start =
                picture.GetPlaneData(plane) + static_cast<std::ptrdiff_t>(row) * picture.GetLineSize(plane);
            packed.insert(packed.end(), start, start + rowBytes);
        }
    }
    return packed;
}

}  // namespace Tessellix::Test::Grid
