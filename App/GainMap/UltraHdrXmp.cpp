/*
 * Turns gain map metadata into hdrgm XMP and back, and writes the primary picture's container
 * directory. XMP speaks of SDR and HDR values while GainMapMetadata speaks of base and alternate,
 * so reading and writing both swap the offsets when the base picture is the HDR one. Values equal
 * in all channels are written once as an attribute, differing ones as a sequence. The directory's
 * length field has a constant width, so that JoinGainMap can find it and overwrite it in the
 * written file.
 */
#include "App/GainMap/UltraHdrXmp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "App/GainMap/XmpProperty.h"

namespace Tessellix::GainMap {
namespace {

constexpr char kPacketStart[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Tessellix\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
constexpr char kPacketEnd[] = " </rdf:RDF>\n</x:xmpmeta>\n";

// Shortest text that reads back as the same double in the C locale.
std::string Number(double value) {
    char text[32];
    // Adds one digit at a time: 1/64 is done at 6 digits as 0.015625, while 1/3 needs 16.
    // Seventeen are enough for any finite double.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

// One value, or the red, green and blue values as an rdf:Seq element when they differ.
struct Property {
    std::string attribute;  // name="value" when one value serves
    std::string element;    // the element form otherwise
};
Property ChannelProperty(const GainMapMetadata& metadata, const char* name, double GainMapChannel::*field) {
    std::vector<double> values;
    for (const GainMapChannel& channel : metadata.channels) {
        values.push_back(channel.*field);
    }
    // Three values are read whenever there is more than one, so the metadata must have one channel
    // or three. Example: maxima 2, 2, 2 become one attribute, while 2, 2, 1.5 become a sequence.
    if (values.size() == 1 || (values[0] == values[1] && values[1] == values[2])) {
        return {std::string(" hdrgm:") + name + "=\"" + Number(values[0]) + "\"", ""};
    }
    std::string element = std::string("   <hdrgm:") + name + ">\n    <rdf:Seq>\n";
    for (const double value : values) {
        element += "     <rdf:li>" + Number(value) + "</rdf:li>\n";
    }
    element += std::string("    </rdf:Seq>\n   </hdrgm:") + name + ">\n";
    return {"", element};
}

// The fallback serves only a property that is absent. One that is there with two values, say,
// throws, as they cannot be matched to channels.
std::vector<double> Channels(const std::optional<std::vector<double>>& values, double fallback,
                             const char* name) {
    if (!values) {
        return {fallback};
    }
    if (values->size() != 1 && values->size() != 3) {
        throw GainMapError(std::string("XMP property hdrgm:") + name + " has " +
                           std::to_string(values->size()) + " values (1 or 3 expected)");
    }
    return *values;
}

// The end of the rdf:Description that starts at `start`: after its "/>" or its closing tag.
std::size_t DescriptionEnd(const std::string& xmp, std::size_t start) {
    const std::size_t tagEnd = xmp.find('>', start);
    if (tagEnd == std::string::npos) {
        return std::string::npos;
    }
    if (xmp[tagEnd - 1] == '/') {
        return tagEnd + 1;
    }
    const std::size_t close = xmp.find("</rdf:Description>", tagEnd);
    return close == std::string::npos ? std::string::npos : close + sizeof "</rdf:Description>" - 1;
}

// Drops each rdf:Description that mentions the container or hdrgm namespace; matching the
// namespace finds it whatever prefix the source chose. After an erase the following text has moved
// up to the same index, so the search resumes there, otherwise behind the element. One without an
// end stops the loop, and the rest stays as it is.
std::string WithoutDescriptionsOfPictures(std::string xmp) {
    for (std::size_t at = xmp.find("<rdf:Description"); at != std::string::npos;) {
        const std::size_t end = DescriptionEnd(xmp, at);
        if (end == std::string::npos) {
            break;
        }
        const std::string text = xmp.substr(at, end - at);
        if (text.find(kContainerNamespace) != std::string::npos ||
            text.find(kHdrgmNamespace) != std::string::npos) {
            xmp.erase(at, end - at);
            at = xmp.find("<rdf:Description", at);
        } else {
            at = xmp.find("<rdf:Description", end);
        }
    }
    return xmp;
}

}  // namespace

// A packet left without any description has nothing worth keeping, so the result is then an empty
// string and not an empty shell.
std::string WithoutGainMapDescriptions(const std::string& xmp) {
    std::string kept = WithoutDescriptionsOfPictures(xmp);
    return kept.find("<rdf:Description") == std::string::npos ? std::string() : kept;
}

std::optional<GainMapMetadata> ReadHdrgmXmp(const std::string& xmp) {
    // The maximum decides whether this is a gain map's XMP: a packet with only hdrgm:Version, as
    // PrimaryPictureXmp writes for the primary, gives nothing.
    const std::optional<std::vector<double>> maxima = XmpNumbers(xmp, kHdrgmNamespace, "GainMapMax");
    if (!maxima) {
        return std::nullopt;
    }
    const std::vector<double> gainMax = Channels(maxima, 0, "GainMapMax");
    const std::vector<double> gainMin =
        Channels(XmpNumbers(xmp, kHdrgmNamespace, "GainMapMin"), 0, "GainMapMin");
    const std::vector<double> gamma = Channels(XmpNumbers(xmp, kHdrgmNamespace, "Gamma"), 1, "Gamma");
    const std::vector<double> offsetSdr =
        Channels(XmpNumbers(xmp, kHdrgmNamespace, "OffsetSDR"), 1.0 / 64, "OffsetSDR");
    const std::vector<double> offsetHdr =
        Channels(XmpNumbers(xmp, kHdrgmNamespace, "OffsetHDR"), 1.0 / 64, "OffsetHDR");
    const double capacityMin = XmpNumber(xmp, kHdrgmNamespace, "HDRCapacityMin").value_or(0.0);
    // Stands in for an absent HDRCapacityMax: maxima of 1.5, 2 and 1.8 give a capacity of 2.
    double maxOfMaxima = gainMax[0];
    for (const double value : gainMax) {
        maxOfMaxima = std::max(maxOfMaxima, value);
    }
    const double capacityMax = XmpNumber(xmp, kHdrgmNamespace, "HDRCapacityMax").value_or(maxOfMaxima);
    const std::optional<std::string> baseIsHdr = XmpProperty(xmp, kHdrgmNamespace, "BaseRenditionIsHDR");
    const bool hdrBase = baseIsHdr && (*baseIsHdr == "True" || *baseIsHdr == "true");

    std::size_t count = 1;
    // Each list has one value or three, so a single property with three makes three channels; pick
    // then repeats the lone values, such as one gamma for all of them.
    for (const std::vector<double>* values : {&gainMax, &gainMin, &gamma, &offsetSdr, &offsetHdr}) {
        count = std::max(count, values->size());
    }
    GainMapMetadata metadata;
    // Example: capacities of 0 and 2 give headrooms of 0 for the base and 2 for the alternate with
    // an SDR base, and the reverse with an HDR base.
    metadata.baseHdrHeadroom = hdrBase ? capacityMax : capacityMin;
    metadata.alternateHdrHeadroom = hdrBase ? capacityMin : capacityMax;
    metadata.useBaseColourSpace = true;
    metadata.channels.assign(count, GainMapChannel{});
    for (std::size_t c = 0; c < count; ++c) {
        const auto pick = [&](const std::vector<double>& values) {
            return values.size() == 1 ? values[0] : values[c];
        };
        GainMapChannel& channel = metadata.channels[c];
        channel.gainMapMin = pick(gainMin);
        channel.gainMapMax = pick(gainMax);
        channel.gamma = pick(gamma);
        channel.baseOffset = pick(hdrBase ? offsetHdr : offsetSdr);
        channel.alternateOffset = pick(hdrBase ? offsetSdr : offsetHdr);
    }
    CheckGainMapMetadata(metadata);
    return metadata;
}

std::string GainMapPictureXmp(const GainMapMetadata& metadata) {
    CheckGainMapMetadata(metadata);
    const bool hdrBase = metadata.BaseIsHdr();
    const Property properties[] = {
        ChannelProperty(metadata, "GainMapMin", &GainMapChannel::gainMapMin),
        ChannelProperty(metadata, "GainMapMax", &GainMapChannel::gainMapMax),
        ChannelProperty(metadata, "Gamma", &GainMapChannel::gamma),
        ChannelProperty(metadata, "OffsetSDR",
                        hdrBase ? &GainMapChannel::alternateOffset : &GainMapChannel::baseOffset),
        ChannelProperty(metadata, "OffsetHDR",
                        hdrBase ? &GainMapChannel::baseOffset : &GainMapChannel::alternateOffset),
    };
    std::string attributes = " hdrgm:Version=\"1.0\"";
    std::string elements;
    for (const Property& property : properties) {
        attributes += property.attribute;
        elements += property.element;
    }
    // XMP orders the capacities by size and not by picture; BaseRenditionIsHDR below lets
    // ReadHdrgmXmp assign them to base and alternate again.
    const double capacityMin = std::min(metadata.baseHdrHeadroom, metadata.alternateHdrHeadroom);
    const double capacityMax = std::max(metadata.baseHdrHeadroom, metadata.alternateHdrHeadroom);
    attributes += " hdrgm:HDRCapacityMin=\"" + Number(capacityMin) + "\"";
    attributes += " hdrgm:HDRCapacityMax=\"" + Number(capacityMax) + "\"";
    attributes += std::string(" hdrgm:BaseRenditionIsHDR=\"") + (hdrBase ? "True" : "False") + "\"";
    std::string description =
        "  <rdf:Description rdf:about=\"\" xmlns:hdrgm=\"" + std::string(kHdrgmNamespace) + "\"" + attributes;
    description += elements.empty() ? "/>\n" : ">\n" + elements + "  </rdf:Description>\n";
    return kPacketStart + description + kPacketEnd;
}

// The padding goes behind the closing quote, where XML allows spaces, so the value stays a plain
// number and the text is 24 characters for every accepted length. Example: 0 is followed by nine
// spaces, 1234567 by three. More than ten digits would break that width, so they throw.
std::string GainMapLengthAttribute(std::size_t gainMapLength) {
    constexpr std::size_t kDigits = 10;
    const std::string digits = std::to_string(gainMapLength);
    if (digits.size() > kDigits) {
        throw GainMapError("a gain map JPEG of " + digits + " bytes");
    }
    return "Item:Length=\"" + digits + "\"" + std::string(kDigits - digits.size(), ' ');
}

// JoinGainMap searches for the length text of 0, so a packet meant for it must be built with a
// gainMapLength of 0.
std::string PrimaryPictureXmp(const std::string& photoXmp, std::size_t gainMapLength) {
    const std::string description =
        "  <rdf:Description rdf:about=\"\" xmlns:hdrgm=\"" + std::string(kHdrgmNamespace) +
        "\" xmlns:Container=\"" + kContainerNamespace + "\" xmlns:Item=\"" + kContainerItemNamespace +
        "\" hdrgm:Version=\"1.0\">\n"
        "   <Container:Directory>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li rdf:parseType=\"Resource\">\n"
        "      <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
        "     </rdf:li>\n"
        "     <rdf:li rdf:parseType=\"Resource\">\n"
        "      <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" " +
        GainMapLengthAttribute(gainMapLength) +
        "/>\n"
        "     </rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </Container:Directory>\n"
        "  </rdf:Description>\n";
    // The photo's own directory or gain map description described the source file.
    std::string xmp = WithoutDescriptionsOfPictures(photoXmp);
    // Empty photo XMP, or text without this closing tag, offers no place to insert, so the
    // description gets a packet of its own.
    const std::size_t rdfEnd = xmp.rfind("</rdf:RDF>");
    if (rdfEnd == std::string::npos) {
        return kPacketStart + description + kPacketEnd;
    }
    // The new description goes behind the photo's remaining ones. It drops its own two leading
    // spaces, as the closing tag's indentation is taken to stand there already, and two are put
    // back before the tag.
    xmp.insert(rdfEnd, description.substr(2) + "  ");
    return xmp;
}

}  // namespace Tessellix::GainMap
