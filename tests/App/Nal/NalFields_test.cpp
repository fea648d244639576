/*
 * Builds small field trees and compares their text and JSON output with exact strings, so spacing,
 * commas and the order of fields are all part of the contract. JSON output ends at the closing
 * brace without a newline, while in text each line ends with one.
 */
#include "App/Nal/NalFields.h"

#include <sstream>

#include <gtest/gtest.h>

namespace Tessellix::Nal {
namespace {

std::string Json(const NalFields& fields) {
    std::ostringstream out;
    fields.PrintJson(out);
    return out.str();
}

std::string Text(const NalFields& fields) {
    std::ostringstream out;
    fields.PrintText(out);
    return out.str();
}

TEST(NalFieldsTest, NestedGroupsPrintAsIndentedTextAndAsJson) {
    NalFields fields;
    // The chained Add lands beside "codec" at the top level, whereas AddGroup returns the nested
    // group, so the calls chained to it fill "sps".
    fields.AddText("codec", "h264").Add("length_size", 4);
    fields.AddGroup("sps")
        .AddBool("frame_mbs_only_flag", true)
        .AddList("offset_for_ref_frame", std::vector<int>{-1, 2});
    EXPECT_EQ(Text(fields),
              "codec: h264\n"
              "length_size: 4\n"
              "sps:\n"
              "  frame_mbs_only_flag: true\n"
              "  offset_for_ref_frame: [-1, 2]\n");
    EXPECT_EQ(Json(fields),
              "{\n"
              "  \"codec\": \"h264\",\n"
              "  \"length_size\": 4,\n"
              "  \"sps\": {\n"
              "    \"frame_mbs_only_flag\": true,\n"
              "    \"offset_for_ref_frame\": [-1, 2]\n"
              "  }\n"
              "}");
}

// A file name may hold any byte but '/' and NUL; the JSON text must stay valid whatever it holds.
TEST(NalFieldsTest, JsonStringsEscapeQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string value;
        std::string json;
    };
    const Case cases[] = {
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nbreak", "\"line\\nbreak\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        NalFields fields;
        fields.AddText("file", c.value);
        EXPECT_EQ(Json(fields), "{\n  \"file\": " + c.json + "\n}") << c.json;
    }
}

}  // namespace
}  // namespace Tessellix::Nal
