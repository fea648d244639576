/*
 * Turns the payload of one property box into a variant value and later copies that value into the
 * properties of an item. Reading and applying are separate steps, so a value parsed once can be
 * applied to several items. A type that is not understood becomes an UnknownProperty, which
 * changes nothing when applied. Most damage is reported through the box reader, but a broken
 * auxiliary type carries its error inside the value.
 */
#include "App/Heif/HeifProperties.h"

#include <string>

namespace Tessellix::Heif {
namespace {

// The eight fields follow each other without names, so the order of the reads is the format. The
// offsets are signed: the stored value 0xFFFFFFFE is read as -2.
HeifTransform ReadClap(BoxReader& payload) {
    HeifTransform transform;
    transform.kind = HeifTransform::Crop;
    HeifClap& clap = transform.crop;
    clap.widthN = payload.ReadU32();
    clap.widthD = payload.ReadU32();
    clap.heightN = payload.ReadU32();
    clap.heightD = payload.ReadU32();
    clap.horizOffN = static_cast<int32_t>(payload.ReadU32());
    clap.horizOffD = payload.ReadU32();
    clap.vertOffN = static_cast<int32_t>(payload.ReadU32());
    clap.vertOffD = payload.ReadU32();
    // Checked here so that later arithmetic on the crop can divide by each of the four
    // denominators.
    if (clap.widthD == 0 || clap.heightD == 0 || clap.horizOffD == 0 || clap.vertOffD == 0) {
        payload.Fail("a denominator is 0");
    }
    return transform;
}

// Gives one of three results, chosen by the colour type: coded colour numbers, an ICC profile, or
// an UnknownProperty whose payload stays unread.
ParsedProperty ReadColr(BoxReader& payload) {
    const std::string colourType = FourCCToString(payload.ReadU32());
    if (colourType == "nclx") {
        NclxProperty nclx;
        nclx.colour.hasNclx = true;
        nclx.colour.primaries = payload.ReadU16();
        nclx.colour.transfer = payload.ReadU16();
        nclx.colour.matrix = payload.ReadU16();
        // The flag is the top bit of the byte: 0x80 means full range, while 0x7F does not.
        nclx.colour.fullRange = (payload.ReadU8() & 0x80u) != 0;
        return nclx;
    }
    if (colourType == "rICC" || colourType == "prof") {
        return IccProperty{payload.ReadBytes(payload.Remaining())};
    }
    return UnknownProperty{};
}

// A broken 'auxC' leaves the rest of the file readable: only the image that it describes is unusable.
HeifAuxiliaryType ReadAuxC(BoxReader& payload, const HeifLimits& limits) {
    HeifAuxiliaryType aux;
    // The version and flags take four bytes. Testing for them first turns a short box into an
    // error in the value, before the reader is asked for bytes that are not there.
    if (payload.Remaining() < 4) {
        aux.error = "'auxC' box is too short";
        return aux;
    }
    ReadFullBoxHeader(payload);
    const uint8_t* text = payload.Current();
    const std::size_t remaining = payload.Remaining();
    std::size_t length = 0;
    // The scan stops at the end of the payload, so it never reads past the box. An empty remainder
    // leaves both counts at 0 and is reported as a missing terminator.
    while (length < remaining && text[length] != 0) {
        ++length;
    }
    if (length == remaining) {
        aux.error = "'auxC' type has no terminator";
        return aux;
    }
    // The length leaves out the terminator, so a text of exactly the limit is accepted.
    if (length > limits.maxStringLength) {
        aux.error = "'auxC' type of " + std::to_string(length) + " bytes is longer than the limit of " +
                    std::to_string(limits.maxStringLength);
        return aux;
    }
    aux.urn.assign(reinterpret_cast<const char*>(text), length);
    // Steps over the text and its zero byte; what is left is the subtype. With 10 bytes left and a
    // text of 6, 7 are skipped and the subtype gets 3, and it may also be empty.
    payload.Skip(length + 1);
    aux.subtype = payload.ReadBytes(payload.Remaining());
    return aux;
}

}  // namespace

// Expects the payload to stand just behind the box header. Types with a version and flags read
// those first; the others begin directly with their fields.
ParsedProperty ReadProperty(uint32_t type, BoxReader& payload, const HeifLimits& limits) {
    switch (type) {
        case MakeFourCC("hvcC"):
            return HvcCProperty{payload.ReadBytes(payload.Remaining())};
        case MakeFourCC("av1C"):
            return Av1CProperty{payload.ReadBytes(payload.Remaining())};
        case MakeFourCC("jpgC"):
            return JpgCProperty{payload.ReadBytes(payload.Remaining())};
        case MakeFourCC("a1op"):
            return OperatingPointProperty{payload.ReadU8()};
        case MakeFourCC("lsel"):
            return LayerSelectionProperty{payload.ReadU16()};
        case MakeFourCC("a1lx"): {
            // unsigned int(7) reserved = 0; unsigned int(1) large_size; then three layer sizes of
            // 16 or 32 bits.
            Av1LayeredImageIndexing indexing;
            indexing.large_size = payload.ReadU8() & 1;
            for (uint32_t& size : indexing.layer_size) {
                // The flag sets the width of all three sizes, so they take 12 bytes when it is set
                // and 6 when not. Both widths end up in 32-bit fields.
                size = static_cast<uint32_t>(payload.ReadUInt(indexing.large_size != 0 ? 4 : 2));
            }
            return indexing;
        }
        case MakeFourCC("ispe"): {
            ReadFullBoxHeader(payload);
            HeifImageSize size;
            size.width = payload.ReadU32();
            size.height = payload.ReadU32();
            return size;
        }
        case MakeFourCC("irot"): {
            HeifTransform transform;
            transform.kind = HeifTransform::Turn;
            // The low two bits count quarter turns and the others are ignored: 3 gives 270
            // degrees, and 5 gives 90.
            transform.rotation = (payload.ReadU8() & 3) * 90;
            return transform;
        }
        case MakeFourCC("imir"): {
            HeifTransform transform;
            transform.kind = HeifTransform::Mirror;
            transform.mirrorAxis = payload.ReadU8() & 1;
            return transform;
        }
        case MakeFourCC("clap"):
            return ReadClap(payload);
        case MakeFourCC("colr"):
            return ReadColr(payload);
        case MakeFourCC("auxC"):
            return ReadAuxC(payload, limits);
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

// Counts the variable-length data of the configuration records, ICC profiles and channel depths:
// an 'hvcC' with a record of 100 bytes counts 100, an image size counts 0.
std::size_t HeldBytes(const ParsedProperty& property) {
    if (const auto* hvcC = std::get_if<HvcCProperty>(&property)) {
        return hvcC->record.size();
    }
    if (const auto* av1C = std::get_if<Av1CProperty>(&property)) {
        return av1C->record.size();
    }
    if (const auto* jpgC = std::get_if<JpgCProperty>(&property)) {
        return jpgC->segments.size();
    }
    if (const auto* icc = std::get_if<IccProperty>(&property)) {
        return icc->profile.size();
    }
    if (const auto* pixi = std::get_if<PixiProperty>(&property)) {
        return pixi->bitsPerChannel.size();
    }
    return 0;
}

// The visitor needs a matching overload for each alternative of the variant, so a new property
// type does not compile until it is handled here. Applying a kind twice replaces the earlier
// value, except for transforms, which are appended because their order matters.
void ApplyProperty(const ParsedProperty& property, HeifItemProperties& target) {
    struct Visitor {
        HeifItemProperties& target;
        void operator()(const UnknownProperty&) const {}
        void operator()(const HvcCProperty& hvcC) const { target.hvcC = hvcC.record; }
        void operator()(const Av1CProperty& av1C) const { target.av1C = av1C.record; }
        void operator()(const JpgCProperty& jpgC) const { target.jpgC = jpgC.segments; }
        void operator()(const OperatingPointProperty& a1op) const { target.a1op = a1op.op_index; }
        void operator()(const LayerSelectionProperty& lsel) const { target.lsel = lsel.layer_id; }
        void operator()(const Av1LayeredImageIndexing& a1lx) const { target.a1lx = a1lx; }
        void operator()(const HeifImageSize& size) const { target.ispe = size; }
        void operator()(const HeifTransform& transform) const { target.transforms.push_back(transform); }
        void operator()(const NclxProperty& nclx) const {
            // Assigning the whole colour would wipe a profile applied earlier, so the profile is
            // set aside and put back. An item with both kinds of 'colr' therefore keeps both,
            // whichever comes first.
            const std::vector<uint8_t> icc = std::move(target.colour.icc);
            target.colour = nclx.colour;
            target.colour.icc = icc;
        }
        void operator()(const IccProperty& icc) const { target.colour.icc = icc.profile; }
        void operator()(const PixiProperty& pixi) const { target.pixiBitsPerChannel = pixi.bitsPerChannel; }
        void operator()(const HeifAuxiliaryType& aux) const { target.auxC = aux; }
    };
    std::visit(Visitor{target}, property);
}

}  // namespace Tessellix::Heif
