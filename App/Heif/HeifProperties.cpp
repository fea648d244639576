#include "App/Heif/HeifProperties.h"

#include <string>

namespace Tessellix::Heif {
namespace {

HeifTransform ReadClap(BoxReader& payload) {
    HeifTransform transform;
    transform.kind = HeifTransform::Clap;
    HeifClap& clap = transform.clap;
    clap.widthN = payload.ReadU32();
    clap.widthD = payload.ReadU32();
    clap.heightN = payload.ReadU32();
    clap.heightD = payload.ReadU32();
    clap.horizOffN = static_cast<int32_t>(payload.ReadU32());
    clap.horizOffD = payload.ReadU32();
    clap.vertOffN = static_cast<int32_t>(payload.ReadU32());
    clap.vertOffD = payload.ReadU32();
    if (clap.widthD == 0 || clap.heightD == 0 || clap.horizOffD == 0 || clap.vertOffD == 0) {
        payload.Fail("a denominator is 0");
    }
    return transform;
}

ParsedProperty ReadColr(BoxReader& payload) {
    const std::string colourType = FourCCToString(payload.ReadU32());
    if (colourType == "nclx") {
        NclxProperty nclx;
        nclx.colour.hasNclx = true;
        nclx.colour.primaries = payload.ReadU16();
        nclx.colour.transfer = payload.ReadU16();
        nclx.colour.matrix = payload.ReadU16();
        nclx.colour.fullRange = (payload.ReadU8() & 0x80u) != 0;
        return nclx;
    }
    if (colourType == "rICC" || colourType == "prof") {
        return IccProperty{payload.ReadBytes(payload.Remaining())};
    }
    return UnknownProperty{};
}

}  // namespace

ParsedProperty ReadProperty(uint32_t type, BoxReader& payload, const HeifLimits& /*limits*/) {
    switch (type) {
        case MakeFourCC("hvcC"):
            return HvcCProperty{payload.ReadBytes(payload.Remaining())};
        case MakeFourCC("ispe"): {
            ReadFullBoxHeader(payload);
            HeifImageSize size;
            size.width = payload.ReadU32();
            size.height = payload.ReadU32();
            return size;
        }
        case MakeFourCC("irot"): {
            HeifTransform transform;
            transform.kind = HeifTransform::Irot;
            transform.rotation = (payload.ReadU8() & 3) * 90;
            return transform;
        }
        case MakeFourCC("imir"): {
            HeifTransform transform;
            transform.kind = HeifTransform::Imir;
            transform.mirrorAxis = payload.ReadU8() & 1;
            return transform;
        }
        case MakeFourCC("clap"):
            return ReadClap(payload);
        case MakeFourCC("colr"):
            return ReadColr(payload);
        case MakeFourCC("pixi"): {
            ReadFullBoxHeader(payload);
            // An 8-bit count: at most 255 bytes, each checked against the box.
            const uint8_t channels = payload.ReadU8();
            return PixiProperty{payload.ReadBytes(channels)};
        }
        default:
            return UnknownProperty{};
    }
}

std::size_t HeldBytes(const ParsedProperty& property) {
    if (const auto* hvcC = std::get_if<HvcCProperty>(&property)) {
        return hvcC->record.size();
    }
    if (const auto* icc = std::get_if<IccProperty>(&property)) {
        return icc->profile.size();
    }
    if (const auto* pixi = std::get_if<PixiProperty>(&property)) {
        return pixi->bitsPerChannel.size();
    }
    return 0;
}

void ApplyProperty(const ParsedProperty& property, HeifItemProperties& target) {
    struct Visitor {
        HeifItemProperties& target;
        void operator()(const UnknownProperty&) const {}
        void operator()(const HvcCProperty& hvcC) const { target.hvcC = hvcC.record; }
        void operator()(const HeifImageSize& size) const { target.ispe = size; }
        void operator()(const HeifTransform& transform) const { target.transforms.push_back(transform); }
        void operator()(const NclxProperty& nclx) const {
            const std::vector<uint8_t> icc = std::move(target.colour.icc);
            target.colour = nclx.colour;
            target.colour.icc = icc;
        }
        void operator()(const IccProperty& icc) const { target.colour.icc = icc.profile; }
        void operator()(const PixiProperty& pixi) const { target.pixiBitsPerChannel = pixi.bitsPerChannel; }
    };
    std::visit(Visitor{target}, property);
}

}  // namespace Tessellix::Heif
