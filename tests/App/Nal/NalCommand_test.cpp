/*
 * Runs the nal command inside the test process and checks its exit status, its two output texts
 * and the files it writes. The tests go through RunNal, which hands back an Outcome, and the
 * helpers after it cut the text into lines or md5 sums for comparison. Expected values come from
 * listings stored beside the samples, from ReadNalStream on a matching container, or from ffmpeg
 * and ffprobe, which have to be on the path as commands. Tests that write files do so under
 * scratch paths and delete them as their last step, so no test relies on what another left behind.
 */
#include "App/Nal/NalCommand.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "App/Nal/NalInput.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace Tessellix::Nal {
namespace {

using Tessellix::Test::SamplePath;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keeps the two streams apart, so a test can show that a failure leaves standard output empty or
// that statistics stay out of it. The statuses expected below are 0 for success, 1 for an input
// that cannot be processed and 2 for a bad --rate value.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The arguments begin with the subcommand; there is no program name in front.
Outcome RunNal(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunNalCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// A final newline adds no empty line, but an empty line in the middle is kept: "a\n\nb\n" gives
// three entries. The tests that compare line counts with packet counts depend on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The md5 column of a framemd5 listing.
std::vector<std::string> Md5Column(const std::string& listing) {
    // The sums stay in listing order, so comparing two results checks the number and order of
    // pictures as well as their content. The time columns are dropped, which lets files with
    // different time bases compare equal.
    std::vector<std::string> sums;
    for (const std::string& line : Lines(listing)) {
        if (!line.empty() && line[0] != '#') {
            // The sum is the last column, so the text after the last space is taken whatever
            // padding the other columns have. Without a space, npos + 1 wraps to 0 and the whole
            // line is kept.
            sums.push_back(line.substr(line.rfind(' ') + 1));
        }
    }
    return sums;
}

// FFmpeg, run as a black box, decodes the file to per-frame md5 sums.
std::string DecodeToFrameMd5(const std::string& path) {
    // With -nostdin ffmpeg leaves the test's own input alone. Its error messages are merged into
    // the listing, so they appear in the failure text, and one printed despite a zero exit still
    // upsets the comparison, because Md5Column takes its last word for a sum.
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string listing;
    char buffer[4096];
    // The buffer has no terminating null, so the count must go along with it. A listing of 10000
    // bytes arrives as 4096, 4096 and 1808, and then a read of 0 ends the loop.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        listing.append(buffer, read);
    }
    // The pipe is read to its end first, then pclose waits for ffmpeg and gives its exit status.
    // The check has to be an EXPECT, because an ASSERT returns without a value and would not
    // compile in a function that returns a string.
    EXPECT_EQ(pclose(pipe), 0) << listing;
    return listing;
}

TEST(NalCommandTest, EverySubcommandHasHelp) {
    for (const char* subcommand : {"dump", "params", "pts", "convert"}) {
        const Outcome outcome = RunNal({subcommand, "--help"});
        EXPECT_EQ(outcome.status, 0) << subcommand;
        EXPECT_THAT(outcome.out, StartsWith(std::string("usage: tessellix nal ") + subcommand)) << subcommand;
    }
    EXPECT_EQ(RunNal({"--help"}).status, 0);
}

TEST(NalCommandTest, FailuresGoToStandardErrorWithAFailingStatus) {
    const Outcome unknown = RunNal({"frobnicate"});
    EXPECT_NE(unknown.status, 0);
    EXPECT_THAT(unknown.err, HasSubstr("unknown subcommand frobnicate"));
    EXPECT_NE(RunNal({}).status, 0);

    const Outcome missing = RunNal({"dump", "/nonexistent/clip.mp4"});
    EXPECT_EQ(missing.status, 1);
    // Nothing may reach standard output when the input cannot be opened, so a script reading it
    // never takes an error for data.
    EXPECT_TRUE(missing.out.empty());
    EXPECT_THAT(missing.err, HasSubstr("/nonexistent/clip.mp4"));

    // The test creates neither of these files. The expected texts concern the arguments, so those
    // have to be checked before a failed open can end the command.
    EXPECT_THAT(RunNal({"dump", "--frames", "x.mp4"}).err, HasSubstr("unknown option --frames"));
    EXPECT_THAT(RunNal({"convert", "only-one.mp4"}).err, HasSubstr("expected 2 file arguments"));
}

// The tool puts the input in front of every failure, so the readers' own texts must not name it again.
TEST(NalCommandTest, FailuresNameTheInputOnce) {
    const std::string notVideo = Tessellix::Test::ScratchPath("not_video.mp4");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the command reads it. The file exists but holds no container, which leads to a different
    // message from that of the missing file.
    std::ofstream(notVideo) << "no container here\n";
    const struct {
        std::string input;
        std::string line;
    } cases[] = {
        {"/nonexistent/clip.mp4",
         "tessellix: /nonexistent/clip.mp4: cannot open: No such file or directory\n"},
        {notVideo, "tessellix: " + notVideo + ": cannot open: Invalid data found when processing input\n"},
    };
    for (const auto& given : cases) {
        for (const char* subcommand : {"dump", "params", "pts"}) {
            // The whole error text is compared rather than a part of it, so a second mention of
            // the path or an extra line fails the test.
            EXPECT_EQ(RunNal({subcommand, given.input}).err, given.line) << subcommand;
        }
    }
    std::remove(notVideo.c_str());
}

TEST(NalCommandTest, NamesThePacketAtFault) {
    // Packet 3 of a copy of the file gets a length prefix that points past the packet.
    const std::string original = SamplePath("video/h264_baseline.mp4");
    const NalStream stream = ReadNalStream(original);
    ASSERT_GT(stream.packets.size(), 3u);
    // The pos field is the byte offset of the packet in the file, or -1 when it is not known,
    // hence the check before it is used as an index.
    const int64_t position = stream.packets[3]->GetAVPacket()->pos;
    ASSERT_GT(position, 0);
    std::vector<unsigned char> bytes = Tessellix::Test::ReadBinaryFile(original);
    // A four-byte length prefix now reads 0xFFFFFFFF, or 4294967295 bytes, far more than the
    // packet holds. The container's own tables stay as they were, so the packet is still found and
    // the failure comes from splitting it into units.
    std::fill_n(bytes.begin() + position, 4, 0xFF);
    const std::string broken = Tessellix::Test::ScratchPath("broken_prefix.mp4");
    std::ofstream(broken, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const Outcome outcome = RunNal({"dump", broken});
    EXPECT_EQ(outcome.status, 1);
    // The number in the message counts from 0, like the index into stream.packets above.
    EXPECT_EQ(outcome.err, "tessellix: " + broken + ": packet 3: out of range\n");
    std::remove(broken.c_str());
}

// The parameter is a path below the sample directory. The tests look for "h264" in it to choose
// the codec's expectations, so the name of an H.264 fixture has to contain that text and the name
// of an H.265 one must not.
class NalFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NalFixtureTest, DumpsOneLinePerPacketWithItsKeyFlag) {
    const std::string path = SamplePath(GetParam());
    const Outcome outcome = RunNal({"dump", path});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    const std::vector<std::string> packets = Lines(Tessellix::Test::ReadTextFile(path + ".packets.csv"));
    // The listing has one line before its packets, so 48 packets make 49 lines. The same offset
    // appears as index + 1 in the loop.
    ASSERT_EQ(lines.size() + 1, packets.size());
    const bool h264 = std::string(GetParam()).find("h264") != std::string::npos;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const bool key = packets[index + 1].find(",K") != std::string::npos;
        // The space after the number matters: without it, a line starting with "10" would pass for
        // packet 1.
        EXPECT_THAT(lines[index], StartsWith(std::to_string(index) + " ")) << lines[index];
        EXPECT_THAT(lines[index], HasSubstr(key ? " key=1 " : " key=0 ")) << lines[index];
        if (h264) {
            EXPECT_THAT(lines[index], HasSubstr(key ? "nalu: IDR, slice: I" : "nalu: Non-IDR"))
                << lines[index];
        } else {
            // Random access points (H.265 clause 3.63) are exactly the key frames.
            const bool randomAccess = lines[index].find("IDR_") != std::string::npos ||
                                      lines[index].find("CRA") != std::string::npos ||
                                      lines[index].find("BLA_") != std::string::npos;
            // Comparing the two flags checks both directions: a key frame without a random access
            // unit fails, and so does a random access unit in a packet not marked as key.
            EXPECT_EQ(randomAccess, key) << lines[index];
        }
    }
}

TEST_P(NalFixtureTest, ParamsGiveThePictureSize) {
    const Outcome text = RunNal({"params", SamplePath(GetParam())});
    ASSERT_EQ(text.status, 0) << text.err;
    // The leading newline ties the match to the start of a line, so a longer name that merely ends
    // in "width" does not count.
    EXPECT_THAT(text.out, HasSubstr("\nwidth: 320\nheight: 240\n"));
    const Outcome json = RunNal({"params", "--json", SamplePath(GetParam())});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"width\": 320,"));
    EXPECT_THAT(json.out, HasSubstr("\"height\": 240,"));
    if (std::string(GetParam()).find("h264") != std::string::npos) {
        EXPECT_THAT(text.out, HasSubstr("\nframe_rate: 25/1\n"));
        EXPECT_THAT(json.out, HasSubstr("\"frame_rate\": \"25/1\","));
        EXPECT_THAT(json.out, HasSubstr("\"parameter_set_id_count\": 1,"));
    }
}

// Converting to the other framing and back to a file keeps every decoded picture.
TEST_P(NalFixtureTest, ConvertedStreamDecodesToTheSamePictures) {
    const std::string input = SamplePath(GetParam());
    // Only the last four characters are compared: "h264" and "hevc" both differ from ".mp4", so
    // those inputs count as raw. The path must have at least four characters, or the subtraction
    // wraps.
    const bool raw = input.compare(input.size() - 4, 4, ".mp4") != 0;
    const bool h264 = input.find("h264") != std::string::npos;
    // Raw input goes to Matroska and MP4 input to a raw stream. The hash of the input path gives
    // each fixture its own output name without slashes, even where two differ only in extension,
    // so cases run at the same time do not overwrite each other.
    const std::string output =
        Tessellix::Test::ScratchPath("converted_" + std::to_string(std::hash<std::string>{}(input)) +
                                     (raw ? ".mkv" : (h264 ? ".h264" : ".hevc")));
    const Outcome outcome = RunNal({"convert", input, output});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> expected = Md5Column(Tessellix::Test::ReadTextFile(input + ".framemd5"));
    // Two empty lists would compare equal, so a missing or empty reference must stop the test
    // here.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Md5Column(DecodeToFrameMd5(output)), expected);
    std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NalFixtureTest,
                         ::testing::Values("video/h264_baseline.mp4", "video/h264_main_bframes.mp4",
                                           "video/h264_main_bframes.h264", "video/h264_high_pyramid.mp4",
                                           "video/hevc_bframes.mp4", "video/hevc_bframes.hevc",
                                           "video/hevc_main10.mp4"));

// Covers the pairing that the parameterised test leaves out, since that one sends raw streams to
// Matroska only.
TEST(NalCommandTest, RawToMp4KeepsEveryPicture) {
    for (const char* fixture : {"video/h264_main_bframes.h264", "video/hevc_bframes.hevc"}) {
        const std::string input = SamplePath(fixture);
        const std::string output = Tessellix::Test::ScratchPath("raw_to.mp4");
        const Outcome outcome = RunNal({"convert", input, output});
        ASSERT_EQ(outcome.status, 0) << fixture << ": " << outcome.err;
        EXPECT_EQ(Md5Column(DecodeToFrameMd5(output)),
                  Md5Column(Tessellix::Test::ReadTextFile(input + ".framemd5")))
            << fixture;
        std::remove(output.c_str());
    }
}

TEST(NalCommandTest, StatsReportReadingAndToolkitTimes) {
    const Outcome outcome = RunNal({"dump", "--stats", SamplePath("video/h264_main_bframes.mp4")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The pattern has to match the whole error text, so nothing else may be printed there. The
    // character class also admits times in exponent form such as 1.2e-05.
    EXPECT_THAT(outcome.err, ::testing::MatchesRegex(
                                 "packets: 48, reading the file: [0-9.e+-]+ ms, toolkit: [0-9.e+-]+ ms\n"));
    EXPECT_EQ(Lines(outcome.out).size(), 48u);
}

TEST(NalCommandTest, PtsShowsAConstantDifferenceWithoutPyramid) {
    const Outcome outcome = RunNal({"pts", SamplePath("video/h264_main_bframes.mp4")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The slice-type restorer keeps its one-frame offset; the picture order count gives the file's times.
    EXPECT_THAT(outcome.out,
                HasSubstr("slice-type summary: restored - file pts is -0.040000 s for every packet"));
    // The newline in front is needed because the "slice-type summary:" line also contains
    // "summary:", so without it that line could satisfy the check.
    EXPECT_THAT(outcome.out, HasSubstr("\nsummary: restored - file pts is 0.000000 s for every packet"));
    EXPECT_THAT(outcome.out, HasSubstr("slice-type restorer: agrees on every packet, -0.040000 s off"));
    const Outcome hevc = RunNal({"pts", SamplePath("video/hevc_bframes.mp4")});
    ASSERT_EQ(hevc.status, 0) << hevc.err;
    EXPECT_THAT(hevc.out, HasSubstr("\nsummary: restored - file pts is 0.000000 s for every packet"));
}

// Builds the path from the source directory set at compile time, so the tests find these streams
// from any working directory.
std::string OwnStream(const std::string& name) {
    return std::string(TESSELLIX_SOURCE_DIR) + "/tests/App/Nal/streams/" + name;
}

// Names in a JSON object that are not snake_case, with where they stand.
void CollectNamesNotSnakeCase(const nlohmann::json& value, const std::string& where,
                              std::vector<std::string>& found) {
    // Walks the document depth first; numbers, strings, booleans and nulls end the recursion.
    // Starting from an empty path, a bad name is reported as, for example, ".packets[].sliceType".
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            // An empty name is tested separately because all_of is true for an empty range. Digits
            // and underscores may stand anywhere, even first.
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                })) {
                found.push_back(where + "." + name);
            }
            CollectNamesNotSnakeCase(member, where + "." + name, found);
        }
    } else if (value.is_array()) {
        // The position in the array is not recorded, so a bad name in three elements is listed
        // three times with the same path.
        for (const nlohmann::json& member : value) {
            CollectNamesNotSnakeCase(member, where + "[]", found);
        }
    }
}

TEST(NalCommandTest, JsonNamesAreSnakeCaseForBothCodecs) {
    for (const char* stream : {"h264_pyramid.mp4", "hevc_pyramid.mp4", "hevc_opengop.hevc"}) {
        for (const char* subcommand : {"dump", "params", "pts"}) {
            const Outcome outcome = RunNal({subcommand, "--json", OwnStream(stream)});
            ASSERT_EQ(outcome.status, 0) << stream << " " << subcommand << ": " << outcome.err;
            std::vector<std::string> found;
            // Text that is not valid JSON makes parse throw, which GoogleTest reports as a failure
            // of this test.
            CollectNamesNotSnakeCase(nlohmann::json::parse(outcome.out), "", found);
            EXPECT_TRUE(found.empty())
                << stream << " " << subcommand << ": " << ::testing::PrintToString(found);
        }
    }
}

// Every --json output parses as JSON with the names and kinds that scripts rely on.
TEST(NalCommandTest, JsonOutputsParse) {
    std::vector<std::string> inputs = {OwnStream("h264_pyramid.mp4"), OwnStream("hevc_opengop.hevc")};
    for (const char* name :
         {"video/h264_main_bframes.h264", "video/hevc_bframes.mp4", "video/h264_baseline.mp4"}) {
        inputs.push_back(SamplePath(name));
    }
    for (const std::string& input : inputs) {
        const Outcome dump = RunNal({"dump", "--json", input});
        ASSERT_EQ(dump.status, 0) << input << ": " << dump.err;
        const nlohmann::json dumped = nlohmann::json::parse(dump.out);
        ASSERT_TRUE(dumped["packets"].is_array()) << input;
        for (const nlohmann::json& packet : dumped["packets"]) {
            EXPECT_TRUE(packet["units"].is_array()) << input;
            EXPECT_TRUE(packet["key"].is_boolean()) << input;
            // Scripts have to accept null here and for temporal_id, while units and key keep one
            // fixed kind.
            EXPECT_TRUE(packet["poc"].is_number_integer() || packet["poc"].is_null()) << input;
            EXPECT_TRUE(packet["temporal_id"].is_number_integer() || packet["temporal_id"].is_null())
                << input;
        }

        const Outcome params = RunNal({"params", "--json", input});
        ASSERT_EQ(params.status, 0) << input << ": " << params.err;
        const nlohmann::json parsed = nlohmann::json::parse(params.out);
        EXPECT_TRUE(parsed["width"].is_number_integer()) << input;
        EXPECT_EQ(parsed["frame_rate"], "25/1") << input;
        ASSERT_TRUE(parsed["sps_units"].is_array()) << input;
        EXPECT_EQ(parsed["sps_units"][0]["frame_rate"], "25/1") << input;
        EXPECT_TRUE(parsed["pps_units"].is_array()) << input;

        const Outcome pts = RunNal({"pts", "--json", input});
        ASSERT_EQ(pts.status, 0) << input << ": " << pts.err;
        const nlohmann::json restored = nlohmann::json::parse(pts.out);
        // Both subcommands must report the same number of packets for one input; the loop then
        // checks that the indices run from 0 without gaps.
        ASSERT_EQ(restored["packets"].size(), dumped["packets"].size()) << input;
        std::size_t index = 0;
        for (const nlohmann::json& packet : restored["packets"]) {
            // The counter moves on inside this check, so the message further down subtracts 1 to
            // name the current packet.
            EXPECT_EQ(packet["index"], index++) << input;
            for (const char* key : {"dts", "pts", "restored_pts", "slice_type_pts"}) {
                EXPECT_TRUE(packet[key].is_number() || packet[key].is_null()) << input << " " << key;
            }
            // Where the file has times, the restored ones are the same.
            if (packet["pts"].is_number()) {
                EXPECT_EQ(packet["restored_pts"], packet["pts"]) << input << " packet " << index - 1;
            }
        }
        EXPECT_TRUE(restored["slice_type_disagreements"].is_array()) << input;
    }
}

TEST(NalCommandTest, PtsNamesWhereTheSliceTypeRestorerIsWrong) {
    const Outcome outcome = RunNal({"pts", OwnStream("h264_pyramid.mp4")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("\nsummary: restored - file pts is 0.000000 s for every packet"));
    // The stream runs at 25 frames per second, so -0.080000 s is two frames. Only the first four
    // wrong packets are compared; the rest of the list is left open.
    EXPECT_THAT(outcome.out,
                HasSubstr("slice-type restorer: -0.080000 s off the restored times, and beyond that "
                          "wrong on 16 of 40 packets (it cannot see a B-pyramid): 2 3 6 7 "));
}

// Annex B without any times, into MP4 and MKV: FFmpeg decodes the same pictures, frame for frame, and
// the times written are those of the container that the stream came from.
TEST(NalCommandTest, RawStreamsConvertWithExactTimes) {
    // Raw input and the container whose times it was made with (for pic_order_cnt_type 1, the type
    // 0 original's).
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h264_pyramid.h264", "h264_pyramid.mp4"}, {"h264_mbaff.h264", "h264_mbaff.mp4"},
        {"h264_ntsc.h264", "h264_ntsc.mp4"},       {"h264_422.h264", "h264_422.mp4"},
        {"h264_poc1.h264", "h264_cavlc.mp4"},      {"hevc_pyramid.hevc", "hevc_pyramid.mp4"},
        {"hevc_opengop.hevc", "hevc_opengop.mp4"}, {"hevc_10bit.hevc", "hevc_10bit.mp4"},
        {"hevc_422.hevc", "hevc_422.mp4"},         {"hevc_fields.hevc", "hevc_fields.mp4"}};
    for (const auto& [raw, container] : cases) {
        const std::string name = raw.substr(0, raw.find('.'));
        const std::string input = OwnStream(raw);
        const NalStream reference = ReadNalStream(OwnStream(container));
        const std::vector<std::string> expected = Md5Column(DecodeToFrameMd5(input));
        ASSERT_FALSE(expected.empty()) << name;
        // Shows first that the raw stream and its container hold the same pictures. Only then do
        // the container's times serve as a reference for the converted file.
        EXPECT_EQ(expected, Md5Column(DecodeToFrameMd5(OwnStream(container)))) << name;
        for (const char* extension : {".mp4", ".mkv"}) {
            const std::string output = Tessellix::Test::ScratchPath("raw_" + name + extension);
            const Outcome outcome = RunNal({"convert", input, output});
            ASSERT_EQ(outcome.status, 0) << name << ": " << outcome.err;
            EXPECT_EQ(Md5Column(DecodeToFrameMd5(output)), expected) << name << extension;
            const NalStream converted = ReadNalStream(output);
            ASSERT_EQ(converted.packets.size(), reference.packets.size()) << name << extension;
            for (std::size_t index = 0; index < converted.packets.size(); ++index) {
                // Matroska keeps milliseconds.
                const int64_t tolerance = std::string(extension) == ".mkv" ? 500 : 0;
                EXPECT_NEAR(converted.packets[index]->GetTime(), reference.packets[index]->GetTime(),
                            tolerance)
                    << name << extension << " packet " << index;
                // No packet may be due for decoding after the moment it is shown.
                EXPECT_LE(converted.packets[index]->GetSecondTimestamp(), converted.packets[index]->GetTime())
                    << name << extension << " packet " << index;
            }
            std::remove(output.c_str());
        }
    }
}

// --rate sets the frame length of a raw stream's packets too, not only their times: the container's
// duration (what a player shows and seeks by) is that of the frames at the rate given.
TEST(NalCommandTest, RateGivenToARawStreamSetsTheDuration) {
    for (const char* raw : {"h264_pyramid.h264", "hevc_pyramid.hevc"}) {
        for (const char* extension : {".mp4", ".mkv"}) {
            const std::string output = Tessellix::Test::ScratchPath(std::string("rate50_") + raw + extension);
            const Outcome outcome = RunNal({"convert", "--rate", "50", OwnStream(raw), output});
            ASSERT_EQ(outcome.status, 0) << raw << extension << ": " << outcome.err;
            const std::size_t frames = ReadNalStream(output).packets.size();
            ASSERT_GT(frames, 1u) << raw << extension;
            // FFmpeg, as a black box, reads the duration the file declares.
            const Tessellix::Test::CommandRun probe = Tessellix::Test::RunShell(
                "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + output + "'");
            ASSERT_EQ(probe.status, 0) << probe.err;
            // 40 frames at 50 per second last 0.8 s; at the stream's own 25 they would last 1.6 s,
            // far outside the tolerance of half a millisecond.
            EXPECT_NEAR(std::stod(probe.out), double(frames) / 50, 0.0005) << raw << extension;
            std::remove(output.c_str());
        }
    }
}

TEST(NalCommandTest, ConvertRefusesItsOwnInputAndKeepsAnOutputItCannotReplace) {
    const std::string input = Tessellix::Test::ScratchPath("own_input.h264");
    {
        // Works on a copy, so the stream in the source tree stays intact even if the command were
        // to write over its input.
        const std::vector<unsigned char> bytes = Tessellix::Test::ReadBinaryFile(OwnStream("h264_poc2.h264"));
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::vector<unsigned char> before = Tessellix::Test::ReadBinaryFile(input);
    const Outcome same = RunNal({"convert", input, input});
    EXPECT_EQ(same.status, 1);
    EXPECT_THAT(same.err, HasSubstr(input));
    EXPECT_EQ(Tessellix::Test::ReadBinaryFile(input), before);

    // A rate that is no rate is a usage error, found before the existing output is touched.
    const std::string output = Tessellix::Test::ScratchPath("existing.mp4");
    std::ofstream(output) << "keep me";
    // Both spellings of the option are tried, with the value as the next argument and after an
    // equals sign. The refused runs come before the successful one, because that one replaces the
    // "keep me" text they are checked against.
    EXPECT_EQ(RunNal({"convert", "--rate", "0", input, output}).status, 2);
    EXPECT_EQ(RunNal({"convert", "--rate=fast", input, output}).status, 2);
    // An input that is not a video: nothing is written, the existing output stays.
    EXPECT_EQ(RunNal({"convert", OwnStream("make_streams.sh"), output}).status, 1);
    EXPECT_EQ(Tessellix::Test::ReadTextFile(output), "keep me");
    const Outcome converted = RunNal({"convert", "--rate", "50", input, output});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const NalStream written = ReadNalStream(output);
    ASSERT_GT(written.packets.size(), 1u);
    // One frame at 50 per second is 20000 microseconds. Neighbouring packets are one frame apart
    // only because this stream has no B-frames, so its decoding order is also its display order.
    EXPECT_EQ(written.packets[1]->GetTime() - written.packets[0]->GetTime(), 20000);
    std::remove(input.c_str());
    std::remove(output.c_str());
}

}  // namespace
}  // namespace Tessellix::Nal
