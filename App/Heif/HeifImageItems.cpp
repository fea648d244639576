/*
 * Answers questions about the items of a HEIF file: which types are images, what their coding is
 * called, and how items are tied by 'thmb', 'auxl' and 'prem' references. Fixed tables turn types
 * and URNs into short names, and an empty string stands for an unknown one. References are stored
 * from the dependent item to its master, so ReferencingItems searches them backwards for
 * thumbnails and auxiliary images, and AlphaImage picks from the latter. The functions keep no
 * state and read the parsed model each time.
 */
#include "App/Heif/HeifImageItems.h"

#include <algorithm>
#include <set>

namespace Tessellix::Heif {
namespace {

struct Coding {
    const char* type;
    const char* name;
};
// The coded image item types of ISO/IEC 23008-12 and its amendments, and of AVIF.
constexpr Coding kCodings[] = {
    {"hvc1", "HEVC"}, {"hev1", "HEVC"},         {"hvt1", "HEVC tile"}, {"lhv1", "layered HEVC"},
    {"av01", "AV1"},  {"avc1", "H.264"},        {"jpeg", "JPEG"},      {"j2k1", "JPEG 2000"},
    {"vvc1", "VVC"},  {"unci", "uncompressed"}, {"mski", "mask"},
};
// Derived images are computed from other items and have no coding name, so IsImageItemType looks
// for them separately.
constexpr const char* kDerivedTypes[] = {"grid", "iovl", "iden", "tmap"};

struct AuxiliaryKind {
    const char* name;
    const char* urn;
};
// Several URNs can share one short name, which lets callers ask for "alpha" whichever of the two a
// writer used.
constexpr AuxiliaryKind kAuxiliaryKinds[] = {
    {"alpha", "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"},
    {"alpha", "urn:mpeg:hevc:2015:auxid:1"},
    {"depth", "urn:mpeg:mpegB:cicp:systems:auxiliary:depth"},
    {"depth", "urn:mpeg:hevc:2015:auxid:2"},
    {"gainmap", "urn:com:apple:photo:2020:aux:hdrgainmap"},
    {"gainmap", "urn:com:samsung:photo:2024:aux:hdrgainmap"},
};

// The items with a reference of `type` to `to`, in 'iinf' order.
std::vector<ItemId> ReferencingItems(const HeifFile& file, const std::string& type, ItemId to) {
    // The set removes repeats when an item refers to the target more than once, but it sorts by
    // id. The second pass restores file order: references from items 3 and 7 in a file that lists
    // 7 first give 7, 3.
    std::set<ItemId> from;
    for (const HeifReference& reference : file.Model().references) {
        if (reference.type == type &&
            std::find(reference.to.begin(), reference.to.end(), to) != reference.to.end()) {
            from.insert(reference.from);
        }
    }
    std::vector<ItemId> ordered;
    for (const ItemId id : file.Model().itemOrder) {
        if (from.count(id) != 0) {
            ordered.push_back(id);
        }
    }
    return ordered;
}

}  // namespace

bool IsImageItemType(const std::string& type) {
    return !CodingName(type).empty() || std::any_of(std::begin(kDerivedTypes), std::end(kDerivedTypes),
                                                    [&](const char* derived) { return type == derived; });
}

bool IsDecodableImageType(const std::string& type) {
    return type == "hvc1" || type == "av01" || type == "jpeg" || type == "grid" || type == "iovl";
}

std::string CodingName(const std::string& type) {
    for (const Coding& coding : kCodings) {
        if (type == coding.type) {
            return coding.name;
        }
    }
    return "";
}

bool IsImageSequence(const HeifBrands& brands) {
    const auto sequence = [](const std::string& brand) {
        return brand == "avis" || brand == "hevs" || brand == "msf1";
    };
    return sequence(brands.major) ||
           std::any_of(brands.compatible.begin(), brands.compatible.end(), sequence);
}

// Lists the images that stand on their own. An item that itself has a 'thmb' or 'auxl' reference
// is a thumbnail or auxiliary of another and is left out. Tiles of a grid drop out through their
// hidden flag, as 'dimg' references are not looked at.
std::vector<ItemId> TopLevelImages(const HeifFile& file) {
    std::vector<ItemId> images;
    for (const ItemId id : file.Model().itemOrder) {
        const HeifItem& item = file.Item(id);
        if (item.hidden || !IsImageItemType(item.type) || !file.References(id, "thmb").empty() ||
            !file.References(id, "auxl").empty()) {
            continue;
        }
        images.push_back(id);
    }
    return images;
}

std::vector<ItemId> Thumbnails(const HeifFile& file, ItemId id) {
    return ReferencingItems(file, "thmb", id);
}

std::vector<AuxiliaryImage> AuxiliaryImages(const HeifFile& file, ItemId id) {
    std::vector<AuxiliaryImage> images;
    for (const ItemId aux : ReferencingItems(file, "auxl", id)) {
        AuxiliaryImage image;
        image.id = aux;
        // An auxiliary image without an 'auxC' property stays in the list with a default type, so
        // callers must expect one they cannot name.
        const std::optional<HeifAuxiliaryType>& type = file.Item(aux).properties.auxC;
        if (type) {
            image.type = *type;
        }
        images.push_back(image);
    }
    return images;
}

std::string AuxiliaryName(const std::string& urn) {
    for (const AuxiliaryKind& kind : kAuxiliaryKinds) {
        if (urn == kind.urn) {
            return kind.name;
        }
    }
    return "";
}

bool AuxiliaryMatches(const std::string& urn, const std::string& wanted) {
    // `wanted` may be a full URN or a short name. An image without a URN matches nothing, even if
    // `wanted` is empty too.
    return !urn.empty() && (urn == wanted || AuxiliaryName(urn) == wanted);
}

// Returns the first alpha image in file order, or nothing when there is none.
std::optional<ItemId> AlphaImage(const HeifFile& file, ItemId id) {
    for (const AuxiliaryImage& aux : AuxiliaryImages(file, id)) {
        // Tested before the name, because a type that could not be read cannot be ruled out as
        // alpha. Such an image throws if it is reached before an alpha image is found.
        if (!aux.type.error.empty()) {
            file.Fail("auxiliary image item " + std::to_string(aux.id) + ": " + aux.type.error);
        }
        if (AuxiliaryName(aux.type.urn) != "alpha") {
            continue;
        }
        // An image that is itself an auxiliary of its own alpha would make each the other's alpha.
        const std::vector<ItemId>& masters = file.References(id, "auxl");
        // Checks the direct pair: if item 1 is the alpha of item 2 and item 2 also an auxiliary of
        // item 1, following alpha images would go round in circles.
        if (std::find(masters.begin(), masters.end(), aux.id) != masters.end()) {
            file.Fail("'auxl' references form a cycle between item " + std::to_string(id) + " and item " +
                      std::to_string(aux.id));
        }
        return aux.id;
    }
    return std::nullopt;
}

bool IsPremultiplied(const HeifFile& file, ItemId id, ItemId alpha) {
    // Writers disagree on the direction of the reference; either ties the two images together.
    const std::vector<ItemId>& fromImage = file.References(id, "prem");
    const std::vector<ItemId>& fromAlpha = file.References(alpha, "prem");
    return std::find(fromImage.begin(), fromImage.end(), alpha) != fromImage.end() ||
           std::find(fromAlpha.begin(), fromAlpha.end(), id) != fromAlpha.end();
}

}  // namespace Tessellix::Heif
