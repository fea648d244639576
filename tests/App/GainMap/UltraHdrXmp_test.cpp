// hdrgm XMP: Samsung's packet read, attributes and rdf:Seq forms, defaults, what is written read
// back, and the primary picture's packet merged into a photo's own.
#include <string>

#include <gtest/gtest.h>

#include "App/GainMap/UltraHdrXmp.h"
#include "App/GainMap/XmpProperty.h"

namespace Tessellix::GainMap {
namespace {

// As a Samsung Galaxy phone writes it for its gain map picture.
const char kSamsungXmp[] = R"(<x:xmpmeta
  xmlns:x="adobe:ns:meta/"
  x:xmptk="Adobe XMP Core 5.5.0">
  <rdf:RDF
    xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
    <rdf:Description
      rdf:about=""
      xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/"
      hdrgm:Version="1.0"
      hdrgm:GainMapMin="0.000000"
      hdrgm:GainMapMax="2.300000"
      hdrgm:Gamma="1.000000"
      hdrgm:OffsetSDR="0.000000"
      hdrgm:OffsetHDR="0.000000"
      hdrgm:HDRCapacityMin="0.000000"
      hdrgm:HDRCapacityMax="2.300000"
      hdrgm:BaseRenditionIsHDR="False"/>
  </rdf:RDF>
</x:xmpmeta>)";

// Single values make a single channel. The packet states its offsets as 0, and those must win over
// the default of 1/64 that applies when they are left out.
TEST(UltraHdrXmp, ReadsSamsungsPacket) {
    const std::optional<GainMapMetadata> metadata = ReadHdrgmXmp(kSamsungXmp);
    ASSERT_TRUE(metadata);
    ASSERT_EQ(metadata->channels.size(), 1u);
    EXPECT_DOUBLE_EQ(metadata->channels[0].gainMapMax, 2.3);
    EXPECT_DOUBLE_EQ(metadata->channels[0].baseOffset, 0.0);
    EXPECT_DOUBLE_EQ(metadata->alternateHdrHeadroom, 2.3);
    EXPECT_FALSE(metadata->BaseIsHdr());
}

// The namespace URI decides what a property is, not its prefix, so gm serves as well as hdrgm.
// Single quotes and spaces around the equals sign are legal XML and must be accepted too.
TEST(UltraHdrXmp, OtherPrefixesElementsSequencesAndDefaults) {
    const std::string xmp =
        R"(<rdf:Description xmlns:gm='http://ns.adobe.com/hdr-gain-map/1.0/' gm:HDRCapacityMax = "2">)"
        "<gm:GainMapMax><rdf:Seq><rdf:li>2</rdf:li><rdf:li>1.5</rdf:li><rdf:li>1</rdf:li></rdf:Seq></"
        "gm:GainMapMax>"
        "<gm:Gamma>0.5</gm:Gamma></rdf:Description>";
    const std::optional<GainMapMetadata> metadata = ReadHdrgmXmp(xmp);
    ASSERT_TRUE(metadata);
    // The sequence of three in GainMapMax sets the channel count. The lone Gamma of 0.5 then holds
    // for all three, which the check of the last channel shows.
    ASSERT_EQ(metadata->channels.size(), 3u);
    EXPECT_DOUBLE_EQ(metadata->channels[1].gainMapMax, 1.5);
    EXPECT_DOUBLE_EQ(metadata->channels[2].gamma, 0.5);
    EXPECT_DOUBLE_EQ(metadata->channels[0].baseOffset, 1.0 / 64);  // the default
    EXPECT_DOUBLE_EQ(metadata->alternateHdrHeadroom, 2.0);
    // Names that only begin like one: no GainMapMaxima, no other namespace's GainMapMax.
    EXPECT_FALSE(
        ReadHdrgmXmp(R"(<a xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" hdrgm:GainMapMaxima="1"/>)"));
    // Without a GainMapMax of the right namespace the packet is simply not gain map metadata: the
    // result is empty and nothing is thrown, for an empty string as well.
    EXPECT_FALSE(ReadHdrgmXmp(R"(<a xmlns:x="http://example.com/" x:GainMapMax="1"/>)"));
    EXPECT_FALSE(ReadHdrgmXmp(""));
}

// A property that is there but unusable throws, unlike one that is absent. The cases are trailing
// text, an empty value, a value that is not a number, a maximum of 1 below a minimum of 2, and a
// gamma of 0.
TEST(UltraHdrXmp, BadValuesAreRefused) {
    for (const char* bad :
         {"hdrgm:GainMapMax=\"2.3x\"", "hdrgm:GainMapMax=\"\"", "hdrgm:GainMapMax=\"nan\"",
          "hdrgm:GainMapMax=\"1\" hdrgm:GainMapMin=\"2\"", "hdrgm:GainMapMax=\"1\" hdrgm:Gamma=\"0\""}) {
        const std::string xmp =
            std::string("<a xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" ") + bad + "/>";
        EXPECT_THROW(ReadHdrgmXmp(xmp), GainMapError) << bad;
    }
}

// Numbers are compared exactly, without a tolerance, so the writer has to give enough digits for
// values such as 3.1 or 1.0 / 64 to parse back to the same double.
TEST(UltraHdrXmp, WrittenPacketsReadBack) {
    GainMapMetadata one;
    one.alternateHdrHeadroom = 1.8;
    one.channels = {{0, 1.8, 1, 0, 0}};
    GainMapMetadata three;
    three.baseHdrHeadroom = 0.25;
    three.alternateHdrHeadroom = 3.1;
    // Minimum, maximum, gamma and the last offset differ from channel to channel, so a sequence
    // written or read in the wrong order would show.
    three.channels = {
        {-0.1, 3, 0.7, 1.0 / 64, 0.01}, {-0.2, 2.9, 0.8, 1.0 / 64, 0.02}, {-0.3, 2.8, 0.9, 1.0 / 64, 0.03}};
    // Here the base is the HDR picture, with a headroom of 1.8 against 0 for the alternate. The
    // base offset of 0.5 differs from the alternate's 0, so a swap of the two made on one side
    // only would fail the comparison.
    GainMapMetadata hdrBase = one;
    hdrBase.baseHdrHeadroom = 1.8;
    hdrBase.alternateHdrHeadroom = 0;
    hdrBase.channels[0].baseOffset = 0.5;
    for (const GainMapMetadata* cases : {&one, &three, &hdrBase}) {
        const GainMapMetadata& written = *cases;
        const std::string xmp = GainMapPictureXmp(written);
        EXPECT_EQ(XmpProperty(xmp, kHdrgmNamespace, "Version"), "1.0");
        const std::optional<GainMapMetadata> read = ReadHdrgmXmp(xmp);
        ASSERT_TRUE(read) << xmp;
        EXPECT_EQ(read->baseHdrHeadroom, written.baseHdrHeadroom);
        EXPECT_EQ(read->alternateHdrHeadroom, written.alternateHdrHeadroom);
        ASSERT_EQ(read->channels.size(), written.channels.size());
        for (std::size_t c = 0; c < written.channels.size(); ++c) {
            EXPECT_TRUE(read->channels[c] == written.channels[c]) << xmp;
        }
    }
}

TEST(UltraHdrXmp, PrimaryPacketKeepsThePhotosAndDropsAnOldDirectory) {
    // The first description holds a property of the photo that must survive. The second holds a
    // container directory with an image/heic item, which must not remain beside the new directory.
    const std::string photo =
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:CreatorTool=\"16.2\"/>"
        "<rdf:Description "
        "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"><Container:Directory>"
        "<Item Mime=\"image/heic\"/></Container:Directory></rdf:Description>"
        "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // The number is the byte length of the gain map JPEG and ends up in the directory as
    // Item:Length.
    const std::string xmp = PrimaryPictureXmp(photo, 12345);
    EXPECT_NE(xmp.find("xmp:CreatorTool=\"16.2\""), std::string::npos);
    EXPECT_EQ(xmp.find("image/heic"), std::string::npos);
    EXPECT_NE(xmp.find("Item:Length=\"12345\""), std::string::npos);
    EXPECT_EQ(XmpProperty(xmp, kHdrgmNamespace, "Version"), "1.0");
    // The closing instruction is 19 characters long, so this position means that it still ends the
    // packet and that the new parts went in before it.
    EXPECT_EQ(xmp.rfind("<?xpacket end=\"w\"?>"), xmp.size() - 19);
    // No packet, or one without rdf:RDF: a packet of its own.
    for (const std::string& none : {std::string(), std::string("garbage")}) {
        // Text without rdf:RDF offers no place to merge into, so it is dropped rather than carried
        // along.
        const std::string fresh = PrimaryPictureXmp(none, 7);
        EXPECT_NE(fresh.find("Item:Semantic=\"GainMap\""), std::string::npos);
        EXPECT_EQ(fresh.find("garbage"), std::string::npos);
    }
}

}  // namespace
}  // namespace Tessellix::GainMap
