/*
 * Builds the decoder input for a coded HEVC image and wraps it as a stream. The configuration
 * record is read first, since its length size is needed to walk the NAL units of the tiles. The
 * total of coded bytes is then checked before a packet of that size is allocated, and the tiles
 * are copied and checked one after the other. The resulting format and packet are shared by
 * reference with the streams created from them, each of which keeps its own delivery state.
 */
#include "App/Heif/HeifStream.h"

#include <string>
#include <utility>

extern "C" {
#include <libavcodec/packet.h>
}

#include "App/Heif/HevcConfigurationRecord.h"
#include "Host/Blob.h"
#include "Host/FFmpegOwners.h"
#include "Host/Format.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"
#include "Proc/Errors/Exceptions.h"

namespace Tessellix::Heif {
namespace {

using Quillo::Conf::IFormatCodec;
using Quillo::Conf::IFormatCodecVideo;
using Quillo::Proc::IDataPacket;

// Bounds of the coded data of a picture: 16-bit 4:4:4 samples take 6 bytes a pixel uncompressed.
constexpr uint64_t kMaxCodedBytesPerPixel = 8;
// An allowance per tile, added to the bytes per pixel, so that headers fit even where a tile has
// few pixels.
constexpr uint64_t kCodedBytesPerTileHeader = 65536;

// One packet, then the end. Control operations have no parent to travel to.
class OnePacketStream final : public Quillo::Proc::IStreamRaw {
public:
    OnePacketStream(boost::intrusive_ptr<const IFormatCodec> format, boost::intrusive_ptr<IDataPacket> packet)
        : m_format(std::move(format)), m_packet(std::move(packet)) {}

    void Start() override {}
    Quillo::Core::Property GetProperties() override { return Quillo::Core::Property(); }
    int64_t GetDuration() override { return kStillImageDuration; }
    // With a single picture there are two positions: the start before delivery and the full
    // duration after it.
    int64_t GetPosition() override { return m_delivered ? kStillImageDuration : 0; }
    void Seek(int64_t position, const boost::intrusive_ptr<IStream>& /*initiator*/) override {
        // Any position before the end makes the packet available again, so 999999 rewinds and
        // 1000000 counts as the end.
        m_delivered = position >= kStillImageDuration;
    }
    void Prefetch() override {}
    bool Prebuffer() override { return true; }
    Quillo::Core::Property GetStatistic() override { return Quillo::Core::Property("HeifStream"); }
    // Stopping is final: neither Reset nor Seek clears this flag, and no packet is given
    // afterwards.
    void Stop() override { m_stopped = true; }
    bool IsStopped() override { return m_stopped; }
    void Reset() override { m_delivered = false; }
    void Accept(Quillo::Proc::IStreamVisitor* /*visitor*/) override {}

    boost::intrusive_ptr<IDataPacket> GetDataPacket() override {
        if (m_delivered || m_stopped) {
            return nullptr;
        }
        m_delivered = true;
        // The stream keeps its reference, so after a rewind the same packet object is handed out
        // again.
        return m_packet;
    }
    Quillo::Proc::MediaType GetMediaType() override { return Quillo::Proc::MEDIA_TYPE_VIDEO; }
    boost::intrusive_ptr<const IFormatCodec> GetFormatCodec() override { return m_format; }

    QUILLO_IMPLEMENT_REFCOUNT

private:
    boost::intrusive_ptr<const IFormatCodec> m_format;
    boost::intrusive_ptr<IDataPacket> m_packet;
    bool m_delivered = false;
    bool m_stopped = false;
};

// Works on the bytes already copied into the packet. Parser exceptions are turned into the file's
// own error, which is the type MakePacket catches to leave a tile out.
void CheckTileUnits(const HeifFile& file, const CodedImage& image, ItemId tile, const uint8_t* data,
                    std::size_t size, std::size_t lengthSize) {
    Quillo::Proc::CodecParsers::NaluList units;
    try {
        Quillo::Proc::CodecParsers::FindMP4Nalus(data, size, units, lengthSize);
    } catch (const std::exception& error) {
        file.Fail("item " + std::to_string(tile) + ": coded data is not a sequence of NAL units (" +
                  Quillo::Proc::MessageOf(error) + ")");
    }
    // Outside a grid no cell depends on the number of pictures, so splitting into NAL units is the
    // whole check.
    if (image.kind != CodedImage::Grid) {
        return;
    }
    // The grid decoder places one coded picture per tile; a tile of none or of two would shift every
    // tile after it to another cell.
    const std::size_t pictures = Quillo::Proc::CodecParsers::GroupSlicesIntoPictures(units).size();
    if (pictures != 1) {
        file.Fail("tile item " + std::to_string(tile) + " holds " + std::to_string(pictures) +
                  " coded pictures; a tile is exactly one");
    }
}

// `damaged`, when given, lists the tiles whose data is left out instead of failing.
boost::intrusive_ptr<IDataPacket> MakePacket(const HeifFile& file, const CodedImage& image,
                                             std::size_t lengthSize, std::vector<std::size_t>* damaged) {
    // Must come before the allocation, because this sum of sizes from the file decides how much
    // memory is requested.
    const uint64_t total = CheckedCodedBytes(file, image);
    Quillo::AVPacketPtr packet(Quillo::CreatePacket(static_cast<std::size_t>(total)));
    if (!packet) {
        file.Fail("no memory for " + std::to_string(total) + " bytes of coded data");
    }
    uint8_t* out = packet->data;
    for (std::size_t index = 0; index < image.tiles.size(); ++index) {
        const ItemId tile = image.tiles[index];
        const std::size_t size = static_cast<std::size_t>(file.Item(tile).dataSize);
        // The copy stands outside the try block, so an exception from it reaches the caller even
        // when damaged tiles may be left out.
        file.CopyItemData(tile, out);
        try {
            CheckTileUnits(file, image, tile, out, size, lengthSize);
        } catch (const HeifError&) {
            if (damaged == nullptr) {
                throw;
            }
            damaged->push_back(index);
            // The write position is not advanced, so the next tile overwrites the damaged one.
            // Tiles of 100, 80 and 60 bytes with the second damaged give 160 bytes and the damaged
            // index 1.
            continue;
        }
        out += size;
    }
    // Cuts off the room that left-out tiles did not use; without it, stale bytes would follow the
    // last good tile.
    av_shrink_packet(packet.get(), static_cast<int>(out - packet->data));
    packet->flags |= AV_PKT_FLAG_KEY;
    return Quillo::Proc::DataPacketFF::Create(packet.release(), Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0,
                                              kStillImageDuration);
}

}  // namespace

uint64_t CheckedCodedBytes(const HeifFile& file, const CodedImage& image) {
    uint64_t total = 0;
    for (const ItemId tile : image.tiles) {
        // Tiles that share the same bytes are counted once each, as each gets its own copy in the
        // packet.
        total += file.Item(tile).dataSize;  // each bounded by the file size
    }
    // A coded picture does not need more than a few bytes per pixel, so more than that is a
    // crafted file, not a photo.
    const uint64_t pixels = uint64_t(image.tileSize.width) * image.tileSize.height * image.tiles.size();
    // For four tiles of 512 by 512 this is 1048576 pixels times 8 plus 4 times 65536, or 8650752
    // bytes. A total equal to the limit still passes.
    const uint64_t limit = pixels * kMaxCodedBytesPerPixel + kCodedBytesPerTileHeader * image.tiles.size();
    if (total > limit) {
        file.Fail("the coded data of the image (" + std::to_string(total) + " bytes) is more than its " +
                  std::to_string(pixels) + " pixels can need");
    }
    return total;
}

HeifImageInput ReadHeifImageInput(const HeifFile& file, const CodedImage& image, bool leaveOutDamagedTiles) {
    // The test for no tiles also protects the call of front() below, which needs at least one
    // element.
    if (image.kind == CodedImage::Overlay || image.tiles.empty()) {
        file.Fail("item " + std::to_string(image.id) +
                  " has no coded pictures of its own to decode (overlays are decoded through their layers)");
    }
    const std::string item = "item " + std::to_string(image.tiles.front());
    // Stays 0 when the data does not look like a record, which the test after the try block
    // reports separately from a record that fails to parse.
    std::size_t lengthSize = 0;  // at least 1 in a record
    try {
        if (Quillo::Proc::CodecParsers::IsHvcCHeader(image.hvcC.data(), image.hvcC.size())) {
            lengthSize = ReadHevcConfigurationFields(image.hvcC).LengthSize();
        }
    } catch (const std::exception& error) {
        file.Fail(item + ": malformed 'hvcC' (" + Quillo::Proc::MessageOf(error) + ")");
    }
    if (lengthSize == 0) {
        file.Fail(item + ": 'hvcC' is not a configuration record");
    }
    boost::intrusive_ptr<IFormatCodecVideo> format = IFormatCodecVideo::Create();
    // This is the size of the whole picture; for a grid, the size of one tile is passed separately
    // below.
    format->InitByPixelAspect(image.width, image.height, 1, 1);
    format->SetCodecID(IFormatCodecVideo::CODEC_ID_HEVC);
    format->SetFrameRate(boost::rational<int64_t>(1, 1));
    const boost::intrusive_ptr<Quillo::IBlob> extradata =
        Quillo::BlobFF::Create(image.hvcC.data(), image.hvcC.size());
    if (!extradata) {
        file.Fail("no memory for the 'hvcC' configuration");
    }
    format->SetExtradata(extradata);
    if (image.kind == CodedImage::Grid) {
        format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_WIDTH,
                                            int64_t{image.tileSize.width});
        format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT,
                                            int64_t{image.tileSize.height});
    }
    std::vector<std::size_t> damaged;
    // A single picture has no other tiles to fall back on, so its damage is an error even when the
    // caller allows tiles to be left out.
    const bool leaveOut = leaveOutDamagedTiles && image.kind == CodedImage::Grid;
    boost::intrusive_ptr<IDataPacket> packet =
        MakePacket(file, image, lengthSize, leaveOut ? &damaged : nullptr);
    return HeifImageInput{format, std::move(packet), lengthSize, std::move(damaged)};
}

// Leaves the input unchanged, so it can be called again for a fresh stream that starts
// undelivered.
boost::intrusive_ptr<Quillo::Proc::IStreamRaw> CreateHeifImageStream(const HeifImageInput& input) {
    return new OnePacketStream(input.format, input.packet);
}

}  // namespace Tessellix::Heif
