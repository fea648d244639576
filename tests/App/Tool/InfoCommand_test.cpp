// `tessellix info` on the shared files: the JSON parsed by a real parser against its schema, the
// text's image list, and the exit status of files with images it cannot decode.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Json = nlohmann::json;

// Every HEIF file of a folder, by path, in name order.
std::vector<std::string> HeifFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps size() - 4 from wrapping below zero, and it also leaves out any
        // name of four characters or fewer. For "a.md5" the last four characters are ".md5", so
        // that checksum file is skipped.
        if (name.size() > 4 && name.substr(name.size() - 4) != ".md5") {
            files.push_back(entry.path().string());
        }
    }
    // directory_iterator gives entries in no specified order; sorting makes runs and their failure
    // output repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// The fixtures, then the real files when they are there.
std::vector<std::string> EveryHeifFile() {
    std::vector<std::string> files = HeifFilesIn(FixturePath("heif"));
    if (TestDataAvailable()) {
        const std::vector<std::string> real = HeifFilesIn(TestDataPath("heif"));
        // Each group is sorted on its own, so the real files follow all the fixtures whatever
        // their names.
        files.insert(files.end(), real.begin(), real.end());
    }
    return files;
}

// Every key of every object, however deep, is snake_case.
void ExpectSnakeCaseKeys(const Json& json, const std::string& where) {
    // Static, so the recursion compiles the pattern once. regex_match must match the whole key:
    // "coded_size" passes, while "codedSize" fails at its capital.
    static const std::regex snake("[a-z][a-z0-9_]*");
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) {
            EXPECT_TRUE(std::regex_match(key, snake)) << key << " in " << where;
            // The path grows with the depth, so a bad key deep inside is reported as being in,
            // say, "photo.heic.images[].coded_size".
            ExpectSnakeCaseKeys(value, where + "." + key);
        }
    } else if (json.is_array()) {
        // Elements have no key of their own and only pass the search on to objects within them.
        // Strings, numbers, booleans and null match neither branch and end the recursion.
        for (const Json& value : json) {
            ExpectSnakeCaseKeys(value, where + "[]");
        }
    }
}

void ExpectSize(const Json& size) {
    // A failed ASSERT leaves this function only, before at() can throw on a value that is not an
    // object; the caller goes on with its other checks.
    ASSERT_TRUE(size.is_object()) << size;
    // The parser stores whole numbers without a sign as unsigned, so a negative or fractional size
    // fails here, while 0 passes.
    EXPECT_TRUE(size.at("width").is_number_unsigned()) << size;
    EXPECT_TRUE(size.at("height").is_number_unsigned()) << size;
}

// Checks one image object of the report. With `related` true it also calls itself, with false, for
// the image's thumbnails and auxiliary images, so the recursion is one level deep and those inner
// images need not carry related images or metadata themselves. A missing key makes at() throw,
// which GoogleTest reports as a failure of the running test.
void ExpectImage(const Json& image, bool related) {
    // Failures below name the image by the first 200 characters of its JSON, as a whole image with
    // its parameter sets could be very long.
    SCOPED_TRACE(image.dump().substr(0, 200));
    EXPECT_TRUE(image.at("id").is_number_unsigned());
    EXPECT_TRUE(image.at("item_type").is_string());
    EXPECT_TRUE(image.at("kind").is_string());
    EXPECT_TRUE(image.at("decodable").is_boolean());
    // The two fields must agree both ways: a decodable image has a null error, and one that is not
    // decodable has to say why.
    EXPECT_EQ(image.at("error").is_null(), image.at("decodable").get<bool>());
    ExpectSize(image.at("coded_size"));
    ExpectSize(image.at("display_size"));
    // The key has to be present even for an image that is no grid, where it is null; the null test
    // comes first so that "tiles" is looked up only in an object.
    EXPECT_TRUE(image.at("grid").is_null() || image.at("grid").at("tiles").is_array());
    EXPECT_TRUE(image.at("overlay").is_null() || image.at("overlay").at("layers").is_array());
    for (const Json& transform : image.at("transforms")) {
        EXPECT_TRUE(transform.at("type") == "irot" || transform.at("type") == "imir" ||
                    transform.at("type") == "clap")
            << transform;
    }
    for (const Json& colour : image.at("colour")) {
        EXPECT_TRUE(colour.at("type") == "nclx" || colour.at("type") == "icc") << colour;
    }
    const Json& configuration = image.at("decoder_configuration");
    // A null configuration is accepted, and then none of its fields are checked.
    if (!configuration.is_null()) {
        EXPECT_EQ(configuration.at("codec"), "hevc");
        EXPECT_TRUE(configuration.at("sps").is_object());
        for (const Json& set : configuration.at("parameter_sets")) {
            // The data is text with two characters for each byte, so a set of 24 bytes must come
            // as 48 characters.
            EXPECT_EQ(set.at("data").get<std::string>().size(), 2 * set.at("bytes").get<std::size_t>());
        }
        // Only the key is required, as its value may be null for a stream without timing.
        EXPECT_TRUE(configuration.contains("frame_rate"));
    }
    if (!related) {
        return;
    }
    for (const Json& thumbnail : image.at("thumbnails")) {
        ExpectImage(thumbnail, false);
    }
    for (const Json& auxiliary : image.at("auxiliary_images")) {
        ExpectImage(auxiliary, false);
        // Asked of auxiliary images alone, in addition to the checks they share with thumbnails.
        EXPECT_TRUE(auxiliary.contains("auxiliary_type"));
    }
    EXPECT_TRUE(image.at("alpha").is_null() || image.at("alpha").at("id").is_number_unsigned());
    const Json& metadata = image.at("metadata");
    EXPECT_TRUE(metadata.at("items").is_array());
    EXPECT_TRUE(metadata.at("exif").is_null() || metadata.at("exif").at("gps_present").is_boolean());
    EXPECT_TRUE(metadata.at("warnings").is_array());
}

// Bodies of tests that run on each of their files (defined beside their tests).
void ExpectUndecodableImageDescribed(const std::string& name);
void ExpectKindsOfTheRealFiles();

TEST(InfoCommand, JsonOfEveryFileParsesAndFollowsTheSchema) {
    // Counts the files that reached the end of the checks, so that the test cannot pass on an
    // empty or nearly empty folder.
    std::size_t described = 0;
    for (const std::string& path : EveryHeifFile()) {
        // Should the path hold no slash, rfind gives npos, and adding 1 wraps to 0, which keeps
        // the whole path as the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        SCOPED_TRACE(path);
        const CommandRun run = RunTool("info --json " + path);
        if (name == "truncated.heic" || name == "corrupted.heic" || name == "damaged_truncated.heic" ||
            name == "damaged_property_size.heic" || name == "damaged_iloc_past_end.heic" ||
            name == "sequence.heic") {
            // Nothing to describe: one line on standard error, nothing on standard output.
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.out.empty()) << run.out;
            // Counting line ends demands exactly one: a message without its final newline fails
            // just as two lines do.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        // Declared outside the macro below, because the checks after it still need the parsed
        // value.
        Json json;
        ASSERT_NO_THROW(json = Json::parse(run.out)) << run.out;
        ExpectSnakeCaseKeys(json, name);
        EXPECT_EQ(json.at("file"), path);
        EXPECT_TRUE(json.at("brands").at("major").is_string());
        EXPECT_TRUE(json.at("brands").at("compatible").is_array());
        EXPECT_FALSE(json.at("items").empty());
        EXPECT_TRUE(json.at("references").is_array());
        ASSERT_FALSE(json.at("images").empty());
        bool primary = false;
        for (const Json& image : json.at("images")) {
            ExpectImage(image, true);
            // At least one image must be the primary one. The || stops looking once one is found,
            // so a second primary image would not be noticed here.
            primary = primary || image.at("primary").get<bool>();
        }
        EXPECT_TRUE(primary);
        ++described;
    }
    EXPECT_GE(described, 10u);
}

// Runs the tool on the sample and returns the first image marked primary. The exit status is not
// checked: a run that prints nothing makes parse throw. If no image is primary the result is null,
// and the caller's first at() on it throws, so either case fails the test.
Json PrimaryImageOf(const std::string& name) {
    const Json json = Json::parse(RunTool("info --json " + HeifSample(name)).out);
    for (const Json& image : json.at("images")) {
        if (image.at("primary").get<bool>()) {
            return image;
        }
    }
    return Json();
}

TEST(InfoCommand, JsonGivesWhatEachKindOfImageHolds) {
    const Json photo = PrimaryImageOf("photo.heic");
    EXPECT_EQ(photo.at("kind"), "grid");
    EXPECT_EQ(photo.at("grid").at("tiles").size(), 12u);
    EXPECT_EQ(photo.at("auxiliary_images").size(), 2u);
    EXPECT_EQ(photo.at("auxiliary_images")[0].at("auxiliary_name"), "depth");
    EXPECT_EQ(photo.at("auxiliary_images")[1].at("auxiliary_name"), "gainmap");
    EXPECT_EQ(photo.at("metadata").at("exif").at("make"), "Tessellix");
    // The whole object is compared, so an extra field fails as well as a wrong angle. The
    // parentheses around the Json value are needed because the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(photo.at("transforms")[0], (Json{{"type", "irot"}, {"angle", 270}}));

    const Json alpha = PrimaryImageOf("alpha_premultiplied.heic");
    EXPECT_EQ(alpha.at("kind"), "coded");
    EXPECT_EQ(alpha.at("alpha"), (Json{{"id", 2}, {"premultiplied", true}}));
    EXPECT_EQ(alpha.at("auxiliary_images")[0].at("auxiliary_name"), "alpha");
    // x265 writes VUI timing of 25 pictures a second.
    EXPECT_EQ(alpha.at("decoder_configuration").at("frame_rate"),
              (Json{{"time_scale", 25}, {"num_units_in_tick", 1}, {"frames_per_second", 25.0}}));

    const Json overlay = PrimaryImageOf("overlay.heic");
    EXPECT_EQ(overlay.at("kind"), "overlay");
    EXPECT_EQ(overlay.at("coded_size"), (Json{{"width", 120}, {"height", 80}}));
    EXPECT_EQ(overlay.at("overlay").at("layers")[1], (Json{{"id", 3}, {"x", 70}, {"y", 40}}));

    const Json slices = PrimaryImageOf("slices_10bit.heic");
    // An ASSERT, since indexing a const JSON array past its end is undefined; the size must be
    // known before [0] is read.
    ASSERT_EQ(slices.at("thumbnails").size(), 2u);
    EXPECT_EQ(slices.at("thumbnails")[0].at("coded_size"), (Json{{"width", 16}, {"height", 16}}));
    EXPECT_EQ(slices.at("decoder_configuration").at("bit_depth_luma"), 10);
    EXPECT_EQ(slices.at("decoder_configuration").at("parameter_sets").size(), 3u);
    EXPECT_EQ(PrimaryImageOf("nclx_p3.heic").at("colour")[0].at("colour_primaries"), 12);
    if (TestDataAvailable()) {
        ExpectKindsOfTheRealFiles();
    }
}

// Holds the real files to the same kinds of facts as the fixtures. The rate checked last is
// time_scale divided by num_units_in_tick: 1 / 25 = 0.04 pictures a second, where the fixture's 25
// / 1 gives 25.
void ExpectKindsOfTheRealFiles() {
    const auto primaryOf = PrimaryImageOf;
    const Json pug = primaryOf("pug.heic");
    EXPECT_EQ(pug.at("kind"), "grid");
    EXPECT_EQ(pug.at("grid").at("tiles").size(), 48u);
    EXPECT_EQ(pug.at("auxiliary_images").size(), 2u);
    EXPECT_EQ(pug.at("auxiliary_images")[1].at("auxiliary_name"), "depth");
    EXPECT_EQ(pug.at("metadata").at("exif").at("make"), "Apple");
    // A rotation by 0 degrees changes nothing in the picture but is still listed as a transform.
    EXPECT_EQ(pug.at("transforms")[0], (Json{{"type", "irot"}, {"angle", 0}}));

    const Json alpha = primaryOf("with-alpha-512x512.heic");
    EXPECT_EQ(alpha.at("kind"), "coded");
    EXPECT_EQ(alpha.at("alpha"), (Json{{"id", 2}, {"premultiplied", false}}));
    EXPECT_EQ(alpha.at("auxiliary_images")[0].at("auxiliary_name"), "alpha");

    const Json overlay = primaryOf("overlay_1000x680.heic");
    EXPECT_EQ(overlay.at("kind"), "overlay");
    EXPECT_EQ(overlay.at("coded_size"), (Json{{"width", 1000}, {"height", 680}}));
    EXPECT_EQ(overlay.at("overlay").at("layers")[1], (Json{{"id", 1005}, {"x", 520}, {"y", 180}}));

    const Json sony = primaryOf("Sony.HIF");
    ASSERT_EQ(sony.at("thumbnails").size(), 3u);
    EXPECT_EQ(sony.at("thumbnails")[0].at("coded_size"), (Json{{"width", 1616}, {"height", 1080}}));
    EXPECT_TRUE(sony.at("thumbnails")[2].at("decodable").get<bool>());  // the JPEG one
    EXPECT_EQ(sony.at("thumbnails")[2].at("codec"), "jpeg");
    EXPECT_EQ(sony.at("decoder_configuration").at("bit_depth_luma"), 10);
    EXPECT_EQ(sony.at("decoder_configuration").at("parameter_sets").size(), 3u);
    EXPECT_EQ(sony.at("colour")[0].at("matrix_coefficients"), 5);
    // at() would throw were the key missing, so the field must be there and be null.
    EXPECT_TRUE(sony.at("decoder_configuration").at("frame_rate").is_null());

    // The SPS of this file's images gives VUI timing: time_scale 1, num_units_in_tick 25.
    EXPECT_EQ(alpha.at("decoder_configuration").at("frame_rate"),
              (Json{{"time_scale", 1}, {"num_units_in_tick", 25}, {"frames_per_second", 0.04}}));
}

TEST(InfoCommand, TextListsEveryImageAndSummarisesGridTiles) {
    // A photo whose tiles are summarised, and a grid whose tiles are top-level images too.
    const struct {
        const char* photo;
        const char* tiles;
        // The leading newline ties the match to the start of a line, so the item number is matched
        // whole and not as the tail of a longer number.
        const char* firstTile;
        const char* lastTile;
        const char* depth;
        const char* grid;
        const char* gridLine;
    } cases[] = {
        {"photo.heic", "  12 tiles of grid 1 (hvc1, 64x64,", "\n  2 hvc1", "\n  13 hvc1",
         "item 17: depth, 58x44 coded image (hvc1), HEVC, decodable: yes", "grid_2x2.heic",
         "96x64 grid of 2 rows x 2 columns of 48x32 tiles"},
        {"pug.heic", "  48 tiles of grid 49 (hvc1, 512x512,", "\n  1 hvc1", "\n  48 hvc1",
         "item 54: depth, 768x576 coded image (hvc1), HEVC, decodable: yes", "grid_960x640.heic",
         "960x640 grid of 2 rows x 2 columns of 480x320 tiles"},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.photo)) {
            continue;
        }
        SCOPED_TRACE(c.photo);
        const CommandRun photo = RunTool("info " + HeifSample(c.photo));
        ASSERT_EQ(photo.status, 0) << photo.err;
        EXPECT_NE(photo.out.find(c.tiles), std::string::npos) << photo.out;
        // Without --items the tiles appear only in the summary line, so the first tile must have
        // no line of its own; with --items, below, the first and the last must both be listed as
        // hidden.
        EXPECT_EQ(photo.out.find(c.firstTile), std::string::npos) << photo.out;
        EXPECT_NE(photo.out.find(c.depth), std::string::npos) << photo.out;
        const CommandRun items = RunTool("info --items " + HeifSample(c.photo));
        EXPECT_NE(items.out.find(std::string(c.firstTile) + " (hidden)"), std::string::npos) << items.out;
        EXPECT_NE(items.out.find(std::string(c.lastTile) + " (hidden)"), std::string::npos) << items.out;

        const CommandRun grid = RunTool("info " + HeifSample(c.grid));
        std::size_t images = 0;
        // Counts the lines that begin with "image "; the newline in the pattern means one on the
        // very first line of output would not count. Each search resumes one character past the
        // last match.
        for (std::size_t at = grid.out.find("\nimage "); at != std::string::npos;
             at = grid.out.find("\nimage ", at + 1)) {
            ++images;
        }
        // The grid image itself and its 2 x 2 = 4 tiles.
        EXPECT_EQ(images, 5u) << grid.out;
        EXPECT_NE(grid.out.find(c.gridLine), std::string::npos) << grid.out;
    }
}

TEST(InfoCommand, FilesWithImagesItCannotDecodeAreStillDescribed) {
    for (const char* file : {"alpha_premultiplied.heic", "blue_alpha.heic"}) {
        if (HeifSampleThere(file)) {
            SCOPED_TRACE(file);
            ExpectUndecodableImageDescribed(file);
        }
    }
}

void ExpectUndecodableImageDescribed(const std::string& name) {
    // The primary image's item type bent from hvc1 to avc1, a coding the decoder does not take.
    const std::string path = BentSharedFile(name, "hvc1", 0, {'a', 'v', 'c', '1'});
    const CommandRun text = RunTool("info " + path);
    // Describing a file succeeds even when its picture cannot be decoded; the reason belongs in
    // the text and not in the exit status.
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("decodable: no (primary image item 1 is of type 'avc1' (H.264)"),
              std::string::npos)
        << text.out;
    // Bent to av01, it is an AV1 image without its configuration.
    const CommandRun av1 = RunTool("info " + BentSharedFile(name, "hvc1", 0, {'a', 'v', '0', '1'}));
    EXPECT_NE(av1.out.find("decodable: no (primary image item 1 has no 'av1C' configuration)"),
              std::string::npos)
        << av1.out;
    const CommandRun json = RunTool("info --json " + path);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_FALSE(Json::parse(json.out).at("images")[0].at("decodable").get<bool>());
    // The decode command must fail on the same file, in agreement with what info said of it.
    EXPECT_EQ(RunTool("decode " + path + " " + ScratchPath("av1.png")).status, 1);
}

// A copy of the project's fixture `name` with the first NAL unit length of its `index`th 'hvcC'
// record set to zero: the record still reads, and FFmpeg's HEVC decoder refuses it.
std::string WithZeroUnitLength(const std::string& name, int index) {
    // Edited in memory and written out as a new file, so the fixture on disk stays as it is.
    std::vector<unsigned char> bytes = ReadBinaryFile(FixturePath("heif/" + name));
    std::size_t at = 0;
    for (int i = 0; i <= index; ++i) {
        // Building the string from a range keeps zero bytes, so the search covers the whole file.
        // Each later round starts 4 bytes past the last match: with the first 'hvcC' at 400, the
        // second is sought from 404.
        at = std::string(bytes.begin(), bytes.end()).find("hvcC", i == 0 ? 0 : at + 4);
        EXPECT_NE(at, std::string::npos) << name;
    }
    // 4 (type) + 23 (record up to numOfArrays) + 3 (array head) = the first unit's length.
    bytes[at + 30] = 0;
    bytes[at + 31] = 0;
    // The index is part of the file name, so copies of one fixture with different records damaged
    // do not overwrite each other.
    return WriteTempFile("zero-unit-" + std::to_string(index) + "-" + name,
                         Bytes(bytes.begin(), bytes.end()));
}

// "decodable" is what decoding finds: every image, thumbnail and auxiliary image that info calls
// decodable decodes, and every one it does not fails, over every fixture and damaged records of a
// picture and of a thumbnail.
TEST(InfoCommand, DecodableIsWhatDecodingFinds) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("heif"))) {
        if (entry.path().extension() == ".heic") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    files.push_back(WithZeroUnitLength("single.heic", 0));
    files.push_back(WithZeroUnitLength("encoded_grid_thumbnail.heic", 1));
    const std::string output = ScratchPath("decodable.png");
    for (const std::string& file : files) {
        const CommandRun info = RunTool("info --json " + file);
        if (info.status != 0) {
            continue;  // not described at all: no image is called decodable
        }
        const Json report = Json::parse(info.out);
        // A flat list of the top-level images, each followed by its thumbnails and auxiliary
        // images, so that one loop can decode them all by item id.
        std::vector<Json> images;
        for (const Json& image : report.at("images")) {
            images.push_back(image);
            for (const char* related : {"thumbnails", "auxiliary_images"}) {
                for (const Json& other : image.at(related)) {
                    images.push_back(other);
                }
            }
        }
        for (const Json& image : images) {
            const std::string id = std::to_string(image.at("id").get<int>());
            const CommandRun decode = RunTool("decode --item " + id + " " + file + " " + output);
            // Comparing the two booleans catches both errors: an image called decodable that
            // fails, and one called undecodable that decodes. Any exit status other than 0 counts
            // as failing.
            EXPECT_EQ(image.at("decodable").get<bool>(), decode.status == 0)
                << file << " item " << id << ": info says " << image.at("error") << ", decode says "
                << decode.err;
        }
    }
}

// The mirror axis is told by what it exchanges, as the decoder applies it: 0 the top and bottom,
// 1 the left and right. pug.heic's 'irot' of 0 degrees is bent into an 'imir' of each axis.
TEST(InfoCommand, TextSaysWhatEachMirrorAxisExchanges) {
    const std::pair<uint8_t, const char*> axes[] = {{0, "imir axis 0, top and bottom exchanged"},
                                                    {1, "imir axis 1, left and right exchanged"}};
    for (const char* file : {"photo.heic", "pug.heic"}) {
        if (!HeifSampleThere(file)) {
            continue;
        }
        for (const auto& [axis, text] : axes) {
            // The four type bytes and the one byte after them are replaced together. Both
            // properties have a one-byte payload, so the angle's byte becomes the axis and the box
            // size stays right: in photo.heic the 270 degrees, stored as 3 quarter turns, give way
            // to 0 or 1.
            const std::string bent = BentSharedFile(file, "irot", 0, Bytes{'i', 'm', 'i', 'r', axis});
            const CommandRun info = RunTool("info " + bent);
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_NE(info.out.find(text), std::string::npos) << file << ": " << info.out;
        }
    }
}

}  // namespace
}  // namespace Tessellix::Test
