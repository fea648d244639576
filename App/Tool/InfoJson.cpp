// The JSON form of `tessellix info`: one object, keys in snake_case, the schema that README.md
// documents. Built with nlohmann::ordered_json so that keys keep the documented order.
#include <nlohmann/json.hpp>

#include <cmath>

#include "App/Tool/InfoReport.h"

namespace Tessellix::Tool {
namespace {

using Json = nlohmann::ordered_json;

// Coded, output, display and tile sizes all go through here, so a reader of the JSON finds the
// same two keys in each.
Json Size(uint32_t width, uint32_t height) {
    return Json{{"width", width}, {"height", height}};
}

// Keeps the stored pair as a two-element array instead of dividing: -5 over 2 becomes [-5,2].
// Nothing is rounded, and a zero denominator can still be shown.
Json Fraction(int64_t numerator, uint32_t denominator) {
    return Json::array({numerator, denominator});
}

// Each transform becomes an object whose "type" tells which other keys to expect. The default
// branch reads transform.crop for whatever is neither a turn nor a mirror, so a further kind needs
// its own case before it.
Json TransformJson(const Heif::HeifTransform& transform) {
    switch (transform.kind) {
        case Heif::HeifTransform::Turn:
            return Json{{"type", "irot"}, {"angle", transform.rotation}};
        case Heif::HeifTransform::Mirror:
            return Json{{"type", "imir"}, {"axis", transform.mirrorAxis}};
        default: {
            const Heif::HeifClap& c = transform.crop;
            return Json{{"type", "clap"},
                        {"width", Fraction(c.widthN, c.widthD)},
                        {"height", Fraction(c.heightN, c.heightD)},
                        {"horizontal_offset", Fraction(c.horizOffN, c.horizOffD)},
                        {"vertical_offset", Fraction(c.vertOffN, c.vertOffD)}};
        }
    }
}

// An array, since one image may carry both an nclx description and an ICC profile; nclx then comes
// first. With neither the result is an empty array, not null. Of the ICC profile only the length
// is given.
Json ColourJson(const Heif::HeifColour& colour) {
    Json entries = Json::array();
    if (colour.hasNclx) {
        entries.push_back(Json{{"type", "nclx"},
                               {"colour_primaries", colour.primaries},
                               {"transfer_characteristics", colour.transfer},
                               {"matrix_coefficients", colour.matrix},
                               {"full_range", colour.fullRange}});
    }
    if (!colour.icc.empty()) {
        entries.push_back(Json{{"type", "icc"}, {"bytes", colour.icc.size()}});
    }
    return entries;
}

// Two lower-case digits for each byte, high half first, without separators: 0x4A gives "4a" and an
// empty vector gives an empty string.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15u];
    }
    return text;
}

// Combines three parts that Summarize fills separately: the record's fields, the SPS summary and
// the parameter sets. They can fail independently, so the fields may be followed by an "sps" that
// holds only an error and by an empty "parameter_sets".
Json ConfigurationJson(const DecoderConfiguration& configuration) {
    const Heif::HevcDecoderConfigurationRecord& c = configuration.record;
    Json json{{"codec", "hevc"},
              {"configuration_version", c.configurationVersion},
              {"general_profile_space", c.general_profile_space},
              {"general_tier_flag", c.general_tier_flag},
              {"general_profile_idc", c.general_profile_idc},
              {"general_level_idc", c.general_level_idc},
              {"chroma_format", ChromaName(c.chromaFormat)},
              {"bit_depth_luma", c.BitDepthLuma()},
              {"bit_depth_chroma", c.BitDepthChroma()},
              {"length_size", c.LengthSize()}};
    const Heif::HevcSpsSummary& sps = configuration.sps;
    // The SPS numbers count only while its error is empty. Otherwise "sps" has the single key
    // "error", which a reader of the JSON should look for before using the sizes.
    if (sps.error.empty()) {
        json["sps"] = Json{{"chroma_format", ChromaName(sps.chromaFormat)},
                           {"bit_depth_luma", sps.bitDepthLuma},
                           {"bit_depth_chroma", sps.bitDepthChroma},
                           {"coded_size", Size(sps.codedWidth, sps.codedHeight)},
                           {"output_size", Size(sps.outputWidth, sps.outputHeight)}};
    } else {
        json["sps"] = Json{{"error", sps.error}};
    }
    Json sets = Json::array();
    // Sets keep the order of the record, duplicates included. "bytes" is the length of the unit,
    // and "data" has twice as many characters.
    for (const ParameterSet& set : configuration.parameterSets) {
        sets.push_back(Json{{"type", ParameterSetName(set.nalUnitType)},
                            {"nal_unit_type", set.nalUnitType},
                            {"bytes", set.bytes.size()},
                            {"data", Hex(set.bytes)}});
    }
    json["parameter_sets"] = sets;
    if (configuration.frameRate) {
        const FrameRate& rate = *configuration.frameRate;
        // The cast makes this a floating-point division: 30000 over 1001 gives about 29.97, where
        // integers would give 29. The divisor is not zero, because ReadFrameRate returns a rate
        // only when both numbers are nonzero.
        json["frame_rate"] = Json{{"time_scale", rate.timeScale},
                                  {"num_units_in_tick", rate.numUnitsInTick},
                                  {"frames_per_second", double(rate.timeScale) / rate.numUnitsInTick}};
    } else {
        json["frame_rate"] = nullptr;  // still images rarely give one
    }
    return json;
}

// The AV1 counterpart of ConfigurationJson, with different keys; "codec" tells the two apart. The
// configuration OBUs are given by length only, unlike the HEVC parameter sets, whose bytes are
// printed.
Json Av1ConfigurationJson(const Heif::Av1CodecConfigurationRecord& c) {
    return Json{{"codec", "av1"},
                {"seq_profile", c.seq_profile},
                {"seq_level_idx_0", c.seq_level_idx_0},
                {"seq_tier_0", c.seq_tier_0},
                {"chroma_format", c.ChromaText()},
                {"bit_depth", c.BitDepth()},
                {"chroma_sample_position", c.chroma_sample_position},
                {"config_obus_bytes", c.configOBUs.size()}};
}

// Falls back to the item type when there is no CodedImage. That happens when describing the image
// failed, and for a 'tmap' item, for which Summarize leaves the image unset, so its kind reads
// "tmap".
Json KindOf(const ImageSummary& image) {
    if (!image.image) {
        return image.itemType;
    }
    switch (image.image->kind) {
        case Heif::CodedImage::Grid:
            return "grid";
        case Heif::CodedImage::Overlay:
            return "overlay";
        default:
            return "coded";
    }
}

// Has three outcomes: null without a gain map or warnings, an object with only "warnings" when the
// search found problems but no map, and the full object otherwise. A reader must therefore not
// take a non-null value as proof of a gain map.
Json GainMapJson(const ImageSummary& image) {
    Json warnings = Json::array();
    for (const std::string& warning : image.gainMapWarnings) {
        warnings.push_back(warning);
    }
    if (!image.gainMap) {
        return warnings.empty() ? Json() : Json{{"warnings", warnings}};
    }
    const Heif::HeifGainMap& gainMap = *image.gainMap;
    const GainMap::GainMapMetadata& metadata = gainMap.metadata;
    Json channels = Json::array();
    for (const GainMap::GainMapChannel& channel : metadata.channels) {
        channels.push_back(Json{{"gain_map_min", channel.gainMapMin},
                                {"gain_map_max", channel.gainMapMax},
                                {"gamma", channel.gamma},
                                {"base_offset", channel.baseOffset},
                                {"alternate_offset", channel.alternateOffset}});
    }
    // Item ID 0 stands for no 'tmap' item here and is printed as null.
    Json json{{"kind", GainMap::GainMapKindName(gainMap.kind)},
              {"picture", gainMap.picture},
              {"tmap", gainMap.toneMapItem != 0 ? Json(gainMap.toneMapItem) : Json()}};
    // These two keys exist for the Apple kind only. Stops are the base-2 logarithm of the linear
    // headroom: 8 gives 3 stops, 1 gives 0.
    if (gainMap.kind == GainMap::GainMapKind::Apple) {
        json["headroom"] = gainMap.appleHeadroom;
        json["headroom_stops"] = std::log2(gainMap.appleHeadroom);
    }
    json["headroom_source"] = gainMap.headroomSource.empty() ? Json() : Json(gainMap.headroomSource);
    json["base_hdr_headroom"] = metadata.baseHdrHeadroom;
    json["alternate_hdr_headroom"] = metadata.alternateHdrHeadroom;
    json["use_base_colour_space"] = metadata.useBaseColourSpace;
    json["channels"] = channels;
    json["warnings"] = warnings;
    return json;
}

// Lists the metadata items that describe the image, then the EXIF summary. "exif" stays null when
// there was no EXIF or it could not be summarised; in the latter case Summarize has added a
// warning.
Json MetadataJson(const ImageSummary& image) {
    Json items = Json::array();
    for (const MetadataItem& item : image.metadata) {
        items.push_back(Json{{"id", item.id},
                             {"type", item.type},
                             {"content_type", item.contentType.empty() ? Json() : Json(item.contentType)},
                             {"bytes", item.bytes}});
    }
    Json exif;
    if (image.exif) {
        const Metadata::ExifSummary& summary = *image.exif;
        // An empty string means the field was not found, which the JSON shows as null so that it
        // differs from a real value.
        auto text = [](const std::string& value) { return value.empty() ? Json() : Json(value); };
        exif = Json{{"make", text(summary.make)},
                    {"model", text(summary.model)},
                    {"date_taken", text(summary.dateTaken)},
                    {"orientation", summary.orientation},  // 0 when absent or out of range
                    {"gps_present", summary.gpsPresent}};
    }
    return Json{{"items", items}, {"exif", exif}, {"warnings", image.metadataWarnings}};
}

// Used for top-level images with withRelated true, and by itself for their thumbnails and
// auxiliary images with false. The nested call returns before the related keys, so nesting ends
// after one level. "decodable" is derived from the error alone: an empty error means true.
Json ImageJson(const ImageSummary& image, bool withRelated) {
    Json json{{"id", image.id},
              {"item_type", image.itemType},
              {"kind", KindOf(image)},
              {"codec", image.codec.empty() ? Json() : Json(image.codec)},
              {"primary", image.primary},
              {"hidden", image.hidden},
              {"decodable", image.error.empty()},
              {"error", image.error.empty() ? Json() : Json(image.error)}};
    // Nested images always have these two keys, null for a thumbnail, as only auxiliary images get
    // a URN. A top-level image has them only if its URN is set.
    if (!image.auxiliaryUrn.empty() || !withRelated) {
        json["auxiliary_type"] = image.auxiliaryUrn.empty() ? Json() : Json(image.auxiliaryUrn);
        json["auxiliary_name"] = image.auxiliaryName.empty() ? Json() : Json(image.auxiliaryName);
    }
    json["coded_size"] = Size(image.width, image.height);
    json["display_size"] = Size(image.displayWidth, image.displayHeight);
    // Both start as null and at most one is filled, since an image has one kind. The keys are
    // written either way, so they are present for a coded image too.
    Json grid;
    Json overlay;
    if (image.image && image.image->kind == Heif::CodedImage::Grid) {
        const Heif::CodedImage& coded = *image.image;
        grid = Json{{"rows", coded.grid.rows},
                    {"columns", coded.grid.columns},
                    {"tile_size", Size(coded.tileSize.width, coded.tileSize.height)},
                    {"codec", Heif::CodecName(coded.codec)},
                    {"tiles", coded.tiles},
                    {"edge_tiles_cut", coded.EdgeTilesCut()}};
    }
    if (image.image && image.image->kind == Heif::CodedImage::Overlay) {
        const Heif::CodedImage& coded = *image.image;
        Json layers = Json::array();
        // Layers and offsets are parallel arrays: layer i is placed at offset i. The loop runs
        // over the layers, so there must be at least as many offsets.
        for (std::size_t i = 0; i < coded.layers.size(); ++i) {
            layers.push_back(Json{{"id", coded.layers[i].id},
                                  {"x", coded.overlay.offsets[i].x},
                                  {"y", coded.overlay.offsets[i].y}});
        }
        overlay = Json{{"fill", Json::array({coded.overlay.fill[0], coded.overlay.fill[1],
                                             coded.overlay.fill[2], coded.overlay.fill[3]})},
                       {"layers", layers}};
    }
    json["grid"] = grid;
    json["overlay"] = overlay;
    Json transforms = Json::array();
    for (const Heif::HeifTransform& transform : image.transforms) {
        transforms.push_back(TransformJson(transform));
    }
    json["transforms"] = transforms;
    json["colour"] = ColourJson(image.colour);
    json["pixi"] = image.pixi.empty() ? Json() : Json(image.pixi);
    // HEVC is tried first, then AV1; an image with neither record, such as a JPEG one, gets null.
    json["decoder_configuration"] = image.configuration      ? ConfigurationJson(*image.configuration)
                                    : image.av1Configuration ? Av1ConfigurationJson(*image.av1Configuration)
                                                             : Json();
    // Everything below is gathered by Summarize for top-level images only, so nested images lack
    // these keys altogether instead of showing them empty.
    if (!withRelated) {
        return json;
    }
    Json thumbnails = Json::array();
    for (const ImageSummary& thumbnail : image.thumbnails) {
        thumbnails.push_back(ImageJson(thumbnail, false));
    }
    Json auxiliary = Json::array();
    for (const ImageSummary& aux : image.auxiliary) {
        auxiliary.push_back(ImageJson(aux, false));
    }
    json["thumbnails"] = thumbnails;
    json["auxiliary_images"] = auxiliary;
    // The alpha image is named by ID; its own description stands among the auxiliary images if it
    // was found there.
    json["alpha"] =
        image.alpha ? Json{{"id", *image.alpha}, {"premultiplied", image.alphaPremultiplied}} : Json();
    json["metadata"] = MetadataJson(image);
    json["gain_map"] = GainMapJson(image);
    return json;
}

}  // namespace

// Builds the whole report as one object and returns it on a single line, since an indent of -1
// means compact output, followed by a newline. The order in which the keys are given here is the
// order they are printed in, so moving one changes the output.
std::string ReportJson(const InfoReport& report) {
    Json items = Json::array();
    for (const Heif::HeifItem& item : report.items) {
        items.push_back(Json{{"id", item.id},
                             {"type", item.type},
                             {"name", item.name},
                             {"content_type", item.contentType.empty() ? Json() : Json(item.contentType)},
                             {"hidden", item.hidden},
                             {"bytes", item.dataSize}});
    }
    Json references = Json::array();
    // "to" is an array, as one reference can point at several items: a grid names all its tiles in
    // one 'dimg' entry.
    for (const Heif::HeifReference& reference : report.references) {
        references.push_back(Json{{"type", reference.type}, {"from", reference.from}, {"to", reference.to}});
    }
    Json images = Json::array();
    for (const ImageSummary& image : report.images) {
        images.push_back(ImageJson(image, true));
    }
    const Json json{{"file", report.path},
                    {"brands", Json{{"major", report.brands.major},
                                    {"minor_version", report.brands.minorVersion},
                                    {"compatible", report.brands.compatible}}},
                    {"primary_item", report.primaryId},
                    {"items", items},
                    {"references", references},
                    {"images", images}};
    // Names and strings from a file need not be UTF-8: replaced rather than refused.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace Tessellix::Tool
