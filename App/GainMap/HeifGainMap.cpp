/*
 * Looks in a HEIF file for the gain map that belongs to a photo and brings its numbers into one
 * common form. FindHeifGainMap first resolves the image to its base picture, then tries the ISO
 * 'tmap' items, and turns to Apple and Samsung auxiliary images when no 'tmap' item serves. A
 * candidate that cannot be used leaves a line in the shared warnings list and the search goes on,
 * so a result may come with warnings. GainMapSummary then puts a found gain map into one line of
 * text.
 */
#include "App/GainMap/HeifGainMap.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HeifMetadata.h"

namespace Tessellix::GainMap {
namespace {

std::string ItemText(Heif::ItemId id) {
    return "item " + std::to_string(id);
}

std::string Xmp(const Heif::HeifFile& file, Heif::ItemId id) {
    const Metadata::ImageMetadata metadata = Heif::ReadHeifMetadata(file, id);
    return std::string(metadata.xmp.begin(), metadata.xmp.end());
}

std::optional<HeifGainMap> IsoGainMap(const Heif::HeifFile& file, Heif::ItemId image,
                                      std::vector<std::string>& warnings) {
    for (const Heif::ItemId id : file.Model().itemOrder) {
        const Heif::HeifItem& item = file.Item(id);
        if (item.type != "tmap") {
            continue;
        }
        const std::vector<Heif::ItemId>& inputs = file.References(id, "dimg");
        // The order of the inputs carries their roles: the first is the base photo, the second the
        // gain map picture. A 'tmap' item of another photo is passed over without a warning.
        if (inputs.empty() || inputs[0] != image) {
            continue;
        }
        const std::string name = "ISO gain map ('tmap' " + ItemText(id) + ")";
        if (inputs.size() != 2) {
            warnings.push_back(name + ": " + std::to_string(inputs.size()) +
                               " 'dimg' references (2 expected)");
            continue;
        }
        // Caught inside the loop, so that one malformed item does not keep a later 'tmap' item
        // from being used.
        try {
            HeifGainMap gainMap;
            gainMap.kind = GainMapKind::Iso;
            gainMap.picture = inputs[1];
            gainMap.toneMapItem = id;
            gainMap.metadata = ReadToneMapItem(file.ReadItemData(id));
            return gainMap;
        } catch (const std::exception& error) {
            warnings.push_back(name + ": " + error.what());
        }
    }
    return std::nullopt;
}

std::optional<HeifGainMap> AuxiliaryGainMap(const Heif::HeifFile& file, Heif::ItemId image,
                                            std::vector<std::string>& warnings) {
    for (const Heif::AuxiliaryImage& aux : Heif::AuxiliaryImages(file, image)) {
        const bool apple = aux.type.urn == kAppleGainMapUrn;
        if (!apple && aux.type.urn != kSamsungGainMapUrn) {
            continue;
        }
        const std::string name =
            std::string(apple ? "Apple" : "Samsung") + " gain map (" + ItemText(aux.id) + ")";
        try {
            // The gain map's own XMP comes before the photo's, and the Samsung loop below takes
            // the first that gives metadata, so this order sets which one wins.
            const std::vector<std::string> xmps = {Xmp(file, aux.id), Xmp(file, image)};
            HeifGainMap gainMap;
            gainMap.picture = aux.id;
            if (apple) {
                gainMap.kind = GainMapKind::Apple;
                // The Exif is read from the photo, not from the auxiliary picture, as a second
                // source beside the XMP.
                const Metadata::ImageMetadata photo = Heif::ReadHeifMetadata(file, image);
                const std::optional<AppleHeadroom> headroom = FindAppleHeadroom(xmps, photo.exif);
                if (!headroom) {
                    warnings.push_back(name + ": neither the XMP nor the maker note gives its headroom");
                    continue;
                }
                // This headroom is a linear ratio, not log2: a ratio of 1 is 0 stops, which leaves
                // no room above SDR white.
                if (headroom->headroom <= 1.0) {
                    warnings.push_back(name + ": a headroom of 1, which leaves the photo SDR");
                    continue;
                }
                gainMap.appleHeadroom = headroom->headroom;
                gainMap.headroomSource = headroom->source;
                gainMap.metadata = AppleGainMapMetadata(headroom->headroom);
                return gainMap;
            }
            gainMap.kind = GainMapKind::Samsung;
            // Unlike the Apple branch, which derives its metadata from a single headroom, this one
            // needs the full set of numbers from an XMP packet.
            for (const std::string& xmp : xmps) {
                const std::optional<GainMapMetadata> metadata = ReadHdrgmXmp(xmp);
                if (metadata) {
                    gainMap.metadata = *metadata;
                    gainMap.headroomSource = "XMP";
                    return gainMap;
                }
            }
            warnings.push_back(name + ": no hdrgm XMP gives its numbers");
        } catch (const std::exception& error) {
            warnings.push_back(name + ": " + error.what());
        }
    }
    return std::nullopt;
}

std::string Number(double value) {
    char text[32];
    // Values that are zero but for rounding print as 0, which also avoids "-0" and long exponents;
    // 1/64 prints as 0.0156.
    std::snprintf(text, sizeof text, "%.3g", std::fabs(value) < 5e-10 ? 0.0 : value);
    return text;
}

}  // namespace

// A 'tmap' item stands for the rendered result, so its first input is the photo to search from.
// Another item, or a 'tmap' without inputs, is returned as it is.
Heif::ItemId GainMapBaseImage(const Heif::HeifFile& file, Heif::ItemId image) {
    if (file.Item(image).type == "tmap") {
        const std::vector<Heif::ItemId>& inputs = file.References(image, "dimg");
        if (!inputs.empty()) {
            return inputs[0];
        }
    }
    return image;
}

GainMapSearch FindHeifGainMap(const Heif::HeifFile& file, Heif::ItemId image) {
    GainMapSearch search;
    const Heif::ItemId base = GainMapBaseImage(file, image);
    // A gain map is optional to the photo: an error that escapes the searches becomes a warning
    // and the result stays empty.
    try {
        search.gainMap = IsoGainMap(file, base, search.warnings);
        if (!search.gainMap) {
            search.gainMap = AuxiliaryGainMap(file, base, search.warnings);
        }
    } catch (const std::exception& error) {
        search.warnings.push_back(std::string("gain map: ") + error.what());
    }
    return search;
}

std::string GainMapSummary(const HeifGainMap& gainMap) {
    const GainMapMetadata& m = gainMap.metadata;
    std::string line = GainMapKindName(gainMap.kind);
    if (gainMap.kind == GainMapKind::Apple) {
        // Apple's headroom is held as a ratio and needs log2 here, so 8 prints as 3 stops. The
        // metadata's headrooms below are in log2 already.
        return line + ", headroom " + Number(std::log2(gainMap.appleHeadroom)) + " stops (" +
               gainMap.headroomSource + ")";
    }
    line += ", headroom " + Number(m.baseHdrHeadroom) + " to " + Number(m.alternateHdrHeadroom) + " stops";
    // Joins one field of all channels with slashes, so a colour gain map prints three values such
    // as "1/1.5/2" and a grey one a single number.
    const auto list = [&](double GainMapChannel::*field) {
        std::string text;
        for (const GainMapChannel& channel : m.channels) {
            text += (text.empty() ? "" : "/") + Number(channel.*field);
        }
        return text;
    };
    line +=
        ", gain " + list(&GainMapChannel::gainMapMin) + " to " + list(&GainMapChannel::gainMapMax) + " stops";
    line += ", gamma " + list(&GainMapChannel::gamma);
    line +=
        ", offsets " + list(&GainMapChannel::baseOffset) + " and " + list(&GainMapChannel::alternateOffset);
    line += m.useBaseColourSpace ? ", in the base colour space" : ", in the alternate colour space";
    return line;
}

}  // namespace Tessellix::GainMap
