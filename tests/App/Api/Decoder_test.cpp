// The decode API against the tool's own decode path: the same pixels, the caller's memory, the
// tool's failure lines.
#include "App/Api/Decoder.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Files/AtomicFile.h"
#include "App/Formats/PngReader.h"
#include "App/Image/RgbImage.h"
#include "App/Metadata/Exif.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/ExpectedSums.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

// Bodies of tests that run on each of their files (defined beside their tests).
void ExpectPaddedRowsHoldTheSamePicture(const std::string& path);
void ExpectSeveralThreadsGiveOnePicture(const std::string& path);
void ExpectScaledPictureIsTheToolsPng(const std::string& path, uint32_t width);
void ExpectTurnedExifOrientationOne(const std::string& path, const std::string& exifPath,
                                    uint32_t turnedWidth);

namespace Support = ::Tessellix::Test;
using Api::DecodeRequest;
using Api::File;
using Api::Picture;

// A fixture or, when they are there, a real file, by its name in heif/.
std::string Heif(const std::string& name) {
    return Support::HeifSample(name);
}

// Rows are compared one at a time over their visible bytes only, so two pictures with different
// rowBytes can still be equal. Size, channels and depth are checked first because the loop then
// reads b with bounds taken from a.
bool SameRows(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.bitDepth != b.bitDepth) {
        return false;
    }
    // The cast makes the product a std::size_t, and bitDepth / 8 turns the depth into bytes per
    // sample. A row 512 pixels wide with 4 channels of 8 bits gives 512 * 4 * 1 = 2048 bytes.
    const std::size_t bytes = a.width * static_cast<std::size_t>(a.channels) * (a.bitDepth / 8);
    for (uint32_t y = 0; y < a.height; ++y) {
        if (std::memcmp(a.data + a.rowBytes * y, b.data + b.rowBytes * y, bytes) != 0) {
            return false;
        }
    }
    return true;
}

// The planes as coded are those the expected sums were made of (by FFmpeg, for the fixtures and the
// real files); 200MP.heic is left to the decode path's own test and the benchmarks.
TEST(DecoderApi, PlanesAsCodedGiveTheExpectedSums) {
    for (const char* table : {"expected.md5", "camera.md5"}) {
        for (const Support::ExpectedSum& sum : Support::ReadExpectedSums(table)) {
            if (sum.file == "200MP.heic") {
                continue;
            }
            SCOPED_TRACE(sum.path);
            const Api::YuvPicture yuv = File::Open(sum.path).DecodeYuv();
            std::vector<uint8_t> planes;
            for (int plane = 0; plane < yuv.components; ++plane) {
                planes.insert(planes.end(), yuv.planes[plane].begin(), yuv.planes[plane].end());
            }
            EXPECT_EQ(Support::Md5Hex(planes.data(), planes.size()), sum.md5);
        }
    }
}

TEST(DecoderApi, CallersMemoryWithPaddedRowsHoldsTheSamePicture) {
    for (const std::string& path : Support::SamplePaths({"heif/alpha.heic", "heif/alpha_grid.heic"},
                                                        {"heif/with-alpha-512x512.heic"})) {
        SCOPED_TRACE(path);
        ExpectPaddedRowsHoldTheSamePicture(path);
    }
}

void ExpectPaddedRowsHoldTheSamePicture(const std::string& path) {
    const File file = File::Open(path);
    const Picture owned = file.Decode();
    EXPECT_EQ(owned.channels, 4);
    const std::size_t rowBytes = owned.rowBytes + 12;
    std::vector<uint8_t> buffer(rowBytes * owned.height, 0xA5);
    const Picture into = file.DecodeInto({}, buffer.data(), rowBytes, buffer.size());
    EXPECT_EQ(into.data, buffer.data());
    EXPECT_TRUE(SameRows(owned, into));
    EXPECT_EQ(buffer[owned.rowBytes], 0xA5) << "the padding is the caller's";

    std::vector<uint8_t> small(owned.rowBytes * owned.height - 1, 0x5A);
    EXPECT_THROW(file.DecodeInto({}, small.data(), owned.rowBytes, small.size()), Api::Error);
    EXPECT_EQ(small.front(), 0x5A) << "nothing is written into a buffer that is too small";
}

TEST(DecoderApi, OneFileDecodesOnSeveralThreadsAtOnce) {
    for (const std::string& path : Support::SamplePaths({"heif/photo.heic"}, {"heif/grid_960x640.heic"})) {
        SCOPED_TRACE(path);
        ExpectSeveralThreadsGiveOnePicture(path);
    }
}

void ExpectSeveralThreadsGiveOnePicture(const std::string& path) {
    const File file = File::Open(path);
    const Picture alone = file.Decode();
    Picture pictures[3];
    std::vector<std::thread> threads;
    for (Picture& picture : pictures) {
        threads.emplace_back([&file, &picture] {
            DecodeRequest request;
            request.threads = 2;
            picture = file.Decode(request);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Picture& picture : pictures) {
        EXPECT_TRUE(SameRows(alone, picture));
    }
}

// The bytes this process has read so far (/proc/self/io's rchar): every read and pread counts.
uint64_t BytesReadSoFar() {
    FILE* io = std::fopen("/proc/self/io", "r");
    unsigned long long read = 0;
    if (io != nullptr) {
        if (std::fscanf(io, "rchar: %llu", &read) != 1) {
            read = 0;
        }
        std::fclose(io);
    }
    return read;
}

// Describing a file for a batch's plan reads its boxes, not its coded pictures: a batch of large
// photos is not read twice. What it describes and decodes is what the whole file gives.
TEST(DecoderApi, TheHeadOfAFileDescribesItAsTheWholeFileDoes) {
    if (BytesReadSoFar() == 0) {
        GTEST_SKIP() << "/proc/self/io is not readable here";
    }
    // The sample with 8 MiB of other data behind its coded pictures, as a large photo has.
    const std::string sample = std::string(TESSELLIX_SOURCE_DIR) + "/samples/sample_grid.heic";
    const std::string large = Support::ScratchPath("large-behind-its-boxes.heic");
    std::vector<unsigned char> bytes = Support::ReadBinaryFile(sample);
    const uint32_t padding = 8u << 20;
    const unsigned char free[8] = {static_cast<unsigned char>(padding >> 24),
                                   static_cast<unsigned char>(padding >> 16),
                                   0,
                                   0,
                                   'f',
                                   'r',
                                   'e',
                                   'e'};
    bytes.insert(bytes.end(), free, free + 8);
    bytes.resize(bytes.size() + padding - 8);
    FILE* out = std::fopen(large.c_str(), "wb");
    ASSERT_NE(out, nullptr) << large;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);

    const uint64_t before = BytesReadSoFar();
    const File head = File::OpenHead(large);
    const uint64_t peak = head.PeakMemory(Api::OutputFormat::Png);
    const std::vector<Api::ImageInfo> images = head.Images();
    EXPECT_LT(BytesReadSoFar() - before, 64u * 1024) << "the whole file was read to describe it";

    // A camera's file whose coded pictures come before its 'meta' box: their headers alone are read.
    const std::string camera = Support::TestDataDir() + "/heif/200MP.heic";
    if (std::filesystem::exists(camera)) {
        const uint64_t start = BytesReadSoFar();
        EXPECT_GT(File::OpenHead(camera).PeakMemory(Api::OutputFormat::Png), 16320u * 12240u);
        EXPECT_LT(BytesReadSoFar() - start, 64u * 1024) << "its 'mdat' was read to describe it";
    }

    const File whole = File::Open(large);
    EXPECT_EQ(peak, whole.PeakMemory(Api::OutputFormat::Png));
    ASSERT_EQ(images.size(), whole.Images().size());
    const Picture fromHead = head.Decode();
    const Picture fromWhole = whole.Decode();
    ASSERT_EQ(fromHead.rowBytes * fromHead.height, fromWhole.rowBytes * fromWhole.height);
    EXPECT_EQ(std::memcmp(fromHead.data, fromWhole.data, fromHead.rowBytes * fromHead.height), 0);
    std::remove(large.c_str());

    // Every fixture, grids, overlays, alpha and damaged ones among them, and the real files when
    // they are there, described alike.
    std::vector<std::filesystem::path> files;
    for (const std::string& folder : {Support::FixturePath("heif"), Support::TestDataDir() + "/heif"}) {
        std::error_code absent;
        for (const auto& entry : std::filesystem::directory_iterator(folder, absent)) {
            const std::string suffix = entry.path().extension().string();
            if (suffix == ".heic" || suffix == ".HIF" || suffix == ".avif") {
                files.push_back(entry.path());
            }
        }
    }
    for (const std::filesystem::path& each : files) {
        const std::string path = each.string();
        SCOPED_TRACE(path);
        std::string wholeDescription, headDescription;
        const auto describe = [&](const std::function<File()>& open, std::string& text) {
            try {
                const File file = open();
                for (const Api::ImageInfo& info : file.Images()) {
                    text += std::to_string(info.id) + " " + std::to_string(info.width) + "x" +
                            std::to_string(info.height) + " " + std::to_string(info.bitDepth) + " " +
                            (info.decodable ? "decodable" : info.problem) + "\n";
                }
                text += std::to_string(file.PeakMemory(Api::OutputFormat::Jpeg));
            } catch (const Api::Error&) {
                // Refused either way, a file cut short in its coded pictures for another reason
                // (its head does not see 'mdat' end early).
                text += "refused";
            }
        };
        describe([&] { return File::Open(path); }, wholeDescription);
        describe([&] { return File::OpenHead(path); }, headDescription);
        EXPECT_EQ(headDescription, wholeDescription);
    }
}

// A file cut short inside its last box ('mdat'), filled out with zero bytes to the size the box
// declares, as Pillow's ImageFile.LOAD_TRUNCATED_IMAGES has it read.
std::vector<unsigned char> FilledOut(std::vector<unsigned char> bytes) {
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const std::size_t size = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                 std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (size < 8) {
            break;
        }
        if (at + size > bytes.size()) {
            bytes.resize(at + size);
            break;
        }
        at += size;
    }
    return bytes;
}

// photo.heic cut in its last tile but one (a 4 x 3 grid of 64 x 64 tiles on 232 x 176): asked to,
// the decoder shows the whole tiles, the cut tile as far as it decodes and the lost one mid grey,
// on one thread as on several; not asked to, it refuses the picture naming the lost tile.
TEST(DecoderApi, DamagedTilesOfAGridAreGreyWhenAskedFor) {
    const std::vector<unsigned char> cut =
        FilledOut(Support::ReadBinaryFile(Support::FixturePath("heif/damaged_truncated.heic")));
    const File file = File::OpenMemory(cut.data(), cut.size(), "cut.heic");
    DecodeRequest request;
    request.applyTransforms = false;
    try {
        file.Decode(request);
        ADD_FAILURE() << "decoded without being asked to fill";
    } catch (const Api::Error& error) {
        EXPECT_NE(std::string(error.what()).find("item 13"), std::string::npos) << error.what();
    }
    const Picture whole = File::Open(Support::FixturePath("heif/photo.heic")).Decode(request);
    request.fillDamagedTiles = true;
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        request.threads = threads;
        const Picture shown = file.Decode(request);
        ASSERT_EQ(shown.width, 232u);
        ASSERT_EQ(shown.height, 176u);
        ASSERT_EQ(shown.channels, 3);
        for (uint32_t y = 0; y < shown.height; ++y) {
            const uint8_t* row = shown.data + shown.rowBytes * y;
            const uint8_t* expected = whole.data + whole.rowBytes * y;
            const uint32_t wholeTiles = y < 128 ? shown.width : 128;
            ASSERT_EQ(std::memcmp(row, expected, wholeTiles * 3), 0) << "row " << y;
            for (uint32_t x = 192; y >= 128 && x < shown.width; ++x) {
                ASSERT_EQ(row[3 * x], 128) << x << "," << y;
                ASSERT_EQ(row[3 * x + 1], 128) << x << "," << y;
                ASSERT_EQ(row[3 * x + 2], 128) << x << "," << y;
            }
        }
    }
}

TEST(DecoderApi, MemoryAndFileGiveOnePicture) {
    for (const std::string& path : Support::SamplePaths({"heif/grid_2x2.heic"}, {"heif/grid_960x640.heic"})) {
        const std::vector<unsigned char> bytes = Support::ReadBinaryFile(path);
        const File fromMemory = File::OpenMemory(bytes.data(), bytes.size(), "grid.heic");
        EXPECT_TRUE(SameRows(fromMemory.Decode(), File::Open(path).Decode())) << path;
        EXPECT_EQ(fromMemory.Images().size(), 5u) << path << ": the grid and its four tiles";
    }
}

// Standard input as the tool hands it over: a pipe is copied in as it comes, a file is read where it
// lies; either gives the file's picture, outlives the caller's descriptor, and is named as given.
TEST(DecoderApi, ADescriptorGivesThePictureOfWhatItReads) {
    const std::string path = Heif("grid_2x2.heic");
    const Picture expected = File::Open(path).Decode();
    const auto throughPipe = [](const void* bytes, std::size_t size) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            const auto* at = static_cast<const unsigned char*>(bytes);
            for (std::size_t left = size; left > 0;) {
                const ssize_t wrote = ::write(ends[1], at, left);
                if (wrote <= 0) {
                    break;
                }
                at += wrote;
                left -= static_cast<std::size_t>(wrote);
            }
            ::close(ends[1]);
        });
        struct Done {
            std::thread& writer;
            int end;
            ~Done() {
                writer.join();
                ::close(end);
            }
        } done{writer, ends[0]};
        return File::OpenDescriptor(ends[0], "standard input");
    };
    const std::vector<unsigned char> bytes = Support::ReadBinaryFile(path);
    const File fromPipe = throughPipe(bytes.data(), bytes.size());
    EXPECT_TRUE(SameRows(fromPipe.Decode(), expected));
    EXPECT_EQ(fromPipe.Name(), "standard input");

    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const File fromFile = File::OpenDescriptor(descriptor, "standard input");
    ::close(descriptor);
    EXPECT_TRUE(SameRows(fromFile.Decode(), expected));

    const char notHeif[] = "plain text, no boxes";
    try {
        throughPipe(notHeif, sizeof notHeif);
        ADD_FAILURE() << "plain text opened";
    } catch (const Api::Error& error) {
        const std::string line = error.what();
        EXPECT_EQ(line.rfind("standard input: ", 0), 0u) << line;
        EXPECT_EQ(line.find("/proc/self/fd"), std::string::npos) << line;
    }
}

TEST(DecoderApi, ScaledPicturesAreTheToolsPng) {
    const struct {
        const char* file;
        uint32_t width;
    } cases[] = {{"photo.heic", 100}, {"encoded_grid_thumbnail.heic", 40}, {"pug.heic", 640}};
    for (const auto& c : cases) {
        if (Support::HeifSampleThere(c.file)) {
            SCOPED_TRACE(c.file);
            ExpectScaledPictureIsTheToolsPng(Heif(c.file), c.width);
        }
    }
}

void ExpectScaledPictureIsTheToolsPng(const std::string& path, uint32_t width) {
    const std::string png = Support::ScratchPath("scaled.png");
    ASSERT_EQ(Support::RunTool("decode " + path + " " + png + " --width " + std::to_string(width)).status, 0);
    const Image::RgbImage tool = Formats::ReadPngFile(png);
    DecodeRequest request;
    request.width = width;
    const Picture picture = File::Open(path).Decode(request);
    ASSERT_EQ(picture.width, tool.Width());
    ASSERT_EQ(picture.height, tool.Height());
    for (uint32_t y = 0; y < picture.height; ++y) {
        ASSERT_EQ(std::memcmp(picture.data + picture.rowBytes * y, tool.Row(y), tool.RowBytes()), 0)
            << "row " << y;
    }
}

TEST(DecoderApi, FailuresAreTheToolsLines) {
    const struct {
        const char* file;
    } cases[] = {{"damaged_truncated.heic"},
                 {"damaged_property_size.heic"},
                 {"damaged_iloc_past_end.heic"},
                 {"damaged_hvcc_no_arrays.heic"},
                 {"truncated.heic"},
                 {"corrupted.heic"}};
    for (const auto& c : cases) {
        if (!Support::HeifSampleThere(c.file)) {
            continue;
        }
        const Support::CommandRun tool =
            Support::RunTool("decode " + Heif(c.file) + " " + Support::ScratchPath("failed.png"));
        try {
            File::Open(Heif(c.file)).Decode();
            ADD_FAILURE() << c.file << " decoded";
        } catch (const Api::Error& error) {
            EXPECT_EQ("tessellix: " + std::string(error.what()) + "\n", tool.err) << c.file;
        }
    }
    const char notHeif[] = "plain text, no boxes";
    EXPECT_THROW(File::OpenMemory(notHeif, sizeof notHeif, "note.txt"), Api::Error);
    try {
        File::OpenMemory(notHeif, sizeof notHeif, "note.txt");
    } catch (const Api::Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("note.txt: ", 0), 0u) << error.what();
    }
}

// A portrait phone photo: the pixels are turned by 'irot' and the EXIF says Orientation 6. Once the
// pixels come turned the EXIF must say 1, through every call that gives it, or a viewer that reads
// the EXIF turns the picture a second time.
TEST(DecoderApi, TurnedPicturesComeWithTheirExifOrientationReset) {
    // Big-endian TIFF with one IFD0 entry: Orientation (0x0112), SHORT, 1, 6.
    const uint8_t six[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                           3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    const std::string exifPath = Support::ScratchPath("orientation6.exif");
    {
        std::FILE* out = std::fopen(exifPath.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(six, 1, sizeof six, out), sizeof six);
        std::fclose(out);
    }
    const struct {
        const char* file;
        uint32_t turnedWidth;
    } cases[] = {{"single.heic", 48}, {"grid_2x2.heic", 64}, {"autumn_1440x960.heic", 960}};
    for (const auto& c : cases) {
        if (Support::HeifSampleThere(c.file)) {
            SCOPED_TRACE(c.file);
            ExpectTurnedExifOrientationOne(Heif(c.file), exifPath, c.turnedWidth);
        }
    }
}

void ExpectTurnedExifOrientationOne(const std::string& path, const std::string& exifPath,
                                    uint32_t turnedWidth) {
    const std::string turned = Support::ScratchPath("turned.heic");
    const Support::CommandRun edit =
        Support::RunTool("edit " + path + " " + turned + " --rotate 90 --set-exif " + exifPath);
    ASSERT_EQ(edit.status, 0) << edit.err;
    const File file = File::Open(turned);
    const Picture shown = file.Decode();
    EXPECT_EQ(shown.width, turnedWidth);
    EXPECT_EQ(Metadata::ReadExifOrientation(shown.metadata.exif), 1);
    EXPECT_EQ(Metadata::ReadExifOrientation(file.MetadataOf().exif), 1);
    DecodeRequest asCoded;
    asCoded.applyTransforms = false;
    EXPECT_EQ(Metadata::ReadExifOrientation(file.MetadataOf(asCoded).exif), 6);
    EXPECT_EQ(Metadata::ReadExifOrientation(file.Decode(asCoded).metadata.exif), 6);
}

// What Images() says beside the size: the item type, chroma, colour, grid layout and auxiliary
// images; an image of a kind this decoder does not decode (a gain map's 'tmap') is listed with
// why, instead of failing the whole file.
TEST(DecoderApi, ImagesDescribeTheirCodingAndListWhatCannotBeDecoded) {
    const File photo = File::Open(Support::FixturePath("heif/photo.heic"));
    const std::vector<Api::ImageInfo> images = photo.Images();
    ASSERT_EQ(images.size(), 1u);
    const Api::ImageInfo& info = images.front();
    EXPECT_EQ(info.type, "grid");
    EXPECT_TRUE(info.decodable);
    EXPECT_EQ(info.chroma, 420);
    EXPECT_TRUE(info.colour.nclx);
    EXPECT_TRUE(info.colour.fullRange);
    EXPECT_EQ(info.tiling.columns, 4u);
    EXPECT_EQ(info.tiling.rows, 3u);
    EXPECT_EQ(info.tiling.tileWidth, 64u);
    std::vector<std::string> names;
    for (const Api::Auxiliary& auxiliary : info.auxiliary) {
        names.push_back(auxiliary.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"depth", "gainmap"}));

    const File gainMapped = File::Open(Support::FixturePath("heif/gainmap_iso.heic"));
    const std::vector<Api::ImageInfo> both = gainMapped.Images();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both[0].decodable);
    // A 'tmap' image shows its base image (through the transforms of both, none here).
    EXPECT_EQ(both[1].type, "tmap");
    EXPECT_TRUE(both[1].decodable) << both[1].problem;
    EXPECT_EQ(both[1].base, both[0].id);
    EXPECT_EQ(both[1].width, both[0].width);
    EXPECT_EQ(both[1].height, both[0].height);
    EXPECT_EQ(both[1].chroma, both[0].chroma);
    const auto decodeItem = [&](uint32_t id) {
        DecodeRequest request;
        request.item = id;
        return gainMapped.Decode(request);
    };
    const Api::Picture toneMap = decodeItem(both[1].id), base = decodeItem(both[0].id);
    ASSERT_EQ(toneMap.width, base.width);
    EXPECT_TRUE(std::equal(toneMap.data, toneMap.data + toneMap.rowBytes * toneMap.height, base.data));
}

TEST(DecoderApi, FailuresCarryWhatTheToolsVerboseReportAdds) {
    for (const char* file :
         {"damaged_truncated.heic", "damaged_property_size.heic", "truncated.heic", "corrupted.heic"}) {
        if (!Support::HeifSampleThere(file)) {
            continue;
        }
        const Support::CommandRun tool =
            Support::RunTool("decode --verbose " + Heif(file) + " " + Support::ScratchPath("failed.png"));
        try {
            File::Open(Heif(file)).Write({}, Support::ScratchPath("failed.png"), {});
            ADD_FAILURE() << file << " written";
        } catch (const Api::Error& error) {
            EXPECT_FALSE(error.Details().empty()) << file;
            EXPECT_EQ("tessellix: " + std::string(error.what()) + "\n" + error.Details(), tool.err) << file;
        }
    }
}

TEST(DecoderApi, WriteKeepsAnExistingOutputWhenAsked) {
    const std::string output = Support::ScratchPath("kept.png");
    {
        std::FILE* existing = std::fopen(output.c_str(), "wb");
        ASSERT_NE(existing, nullptr);
        std::fputs("mine", existing);
        std::fclose(existing);
    }
    std::vector<std::string> said;
    Api::WriteRequest write;
    write.keepExisting = true;
    write.warn = [&](const std::string& line) { said.push_back(line); };
    EXPECT_FALSE(File::Open(Heif("mono.heic")).Write({}, output, write));
    EXPECT_EQ(Support::ReadTextFile(output), "mine");
    EXPECT_EQ(said,
              std::vector<std::string>{"tessellix: " + output + " exists; kept it as it is (--no-clobber)"});

    write.keepExisting = false;
    EXPECT_TRUE(File::Open(Heif("mono.heic")).Write({}, output, write));
    EXPECT_NE(Support::ReadTextFile(output), "mine");
}

// --no-clobber's check and the rename are apart in time: a file that another writer puts there in
// between is kept as well, and the write says so as it does for a file there from the start.
TEST(DecoderApi, WriteKeepsAnOutputThatAppearsWhileItIsWritten) {
    const std::string output = Support::ScratchPath("appeared.png");
    {
        std::FILE* existing = std::fopen(output.c_str(), "wb");
        ASSERT_NE(existing, nullptr);
        std::fputs("mine\n", existing);
        std::fclose(existing);
    }
    std::vector<std::string> said;
    Api::WriteRequest write;
    write.warn = [&](const std::string& line) { said.push_back(line); };
    // The request's own check finds nothing (it is not asked to keep), as when the file comes later;
    // the process's switch still refuses to replace it.
    Files::AtomicFile::KeepExistingFiles(true);
    bool wrote = true;
    EXPECT_NO_THROW(wrote = File::Open(std::string(TESSELLIX_SOURCE_DIR) + "/samples/sample_grid.heic")
                                .Write({}, output, write));
    Files::AtomicFile::KeepExistingFiles(false);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(Support::ReadTextFile(output), "mine\n");
    EXPECT_EQ(said,
              std::vector<std::string>{"tessellix: " + output + " exists; kept it as it is (--no-clobber)"});
}

TEST(DecoderApi, WriteSaysWhenTheFormatLeavesTheAlphaOut) {
    const struct {
        Api::OutputFormat format;
        const char* suffix;
        std::vector<std::string> said;
    } cases[] = {
        {Api::OutputFormat::Png, ".png", {}},
        {Api::OutputFormat::Jpeg,
         ".jpg",
         {"tessellix: alpha: JPEG cannot hold an alpha channel; it is left out"}},
        {Api::OutputFormat::Y4m,
         ".y4m",
         {"tessellix: alpha: Y4M cannot hold an alpha channel; it is left out"}},
    };
    const std::vector<unsigned char> bytes = Support::ReadBinaryFile(Heif("alpha.heic"));
    const File file = File::OpenMemory(bytes.data(), bytes.size(), "alpha");
    for (const auto& c : cases) {
        std::vector<std::string> said;
        std::vector<std::string> warned;
        Api::WriteRequest write;
        write.format = c.format;
        write.alphaLeftOut = [&](const std::string& line) { said.push_back(line); };
        write.warn = [&](const std::string& line) { warned.push_back(line); };
        EXPECT_TRUE(file.Write({}, Support::ScratchPath(std::string("alpha") + c.suffix), write));
        EXPECT_EQ(said, c.said) << c.suffix;
        EXPECT_TRUE(warned.empty()) << c.suffix << ": " << warned.front();
    }
}

TEST(DecoderApi, WriteRefusesToReplaceItsOwnInput) {
    const std::vector<unsigned char> bytes = Support::ReadBinaryFile(Heif("mono.heic"));
    const std::string input = Support::ScratchPath("own.heic");
    {
        std::FILE* copy = std::fopen(input.c_str(), "wb");
        ASSERT_NE(copy, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), copy);
        std::fclose(copy);
    }
    Api::WriteRequest write;
    write.format = Api::OutputFormat::Png;
    EXPECT_THROW(File::Open(input).Write({}, input, write), Api::Error);
    EXPECT_TRUE(Support::ReadBinaryFile(input) == bytes);
}

TEST(DecoderApi, ImageIdsAndPeakMemoryDescribeTheFileCheaply) {
    for (const std::string& path : Support::SamplePaths({"heif/grid_2x2.heic"}, {"heif/grid_960x640.heic"})) {
        const File grid = File::Open(path);
        std::vector<uint32_t> described;
        for (const Api::ImageInfo& image : grid.Images()) {
            described.push_back(image.id);
        }
        EXPECT_EQ(grid.ImageIds(), described) << path;
        EXPECT_EQ(described.size(), 5u) << path;
    }
    // At least the RGB picture itself.
    const struct {
        const char* file;
        unsigned long long pixels;
    } photos[] = {{"photo.heic", 232ull * 176ull}, {"pug.heic", 4032ull * 3024ull}};
    for (const auto& photo : photos) {
        if (Support::HeifSampleThere(photo.file)) {
            EXPECT_GE(File::Open(Heif(photo.file)).PeakMemory(Api::OutputFormat::Png), photo.pixels * 3ull)
                << photo.file;
        }
    }
}

TEST(DecoderApi, OutputFormatsGoByTheToolsSuffixesAndNames) {
    using Format = std::optional<Api::OutputFormat>;
    // The rows cover upper and mixed case, a dot in a directory name, and an unknown suffix or
    // name. The path "png" has no dot, so it gives no format although the same word is valid as a
    // name.
    const struct {
        const char* path;
        Format byPath;
        const char* name;
        Format byName;
    } cases[] = {
        {"a.png", Api::OutputFormat::Png, "png", Api::OutputFormat::Png},
        {"dir.x/a.JPEG", Api::OutputFormat::Jpeg, "jpeg", Api::OutputFormat::Jpeg},
        {"a.jpg", Api::OutputFormat::Jpeg, "jpg", Api::OutputFormat::Jpeg},
        {"a.Y4m", Api::OutputFormat::Y4m, "y4m", Api::OutputFormat::Y4m},
        {"a.tif", std::nullopt, "gif", std::nullopt},
        {"png", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Api::OutputFormatOfPath(c.path), c.byPath) << c.path;
        EXPECT_EQ(Api::OutputFormatNamed(c.name), c.byName) << c.name;
    }
    // JPEG is recognised by two suffixes, but only .jpg is given back.
    EXPECT_STREQ(Api::SuffixOf(Api::OutputFormat::Jpeg), ".jpg");
}

}  // namespace
}  // namespace Tessellix
