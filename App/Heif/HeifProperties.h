// The item properties of 'ipco' that the reader understands (hvcC, av1C, jpgC, a1op, lsel, a1lx, ispe,
// irot, imir, clap, colr, pixi, auxC), read into a variant and applied to an item's HeifItemProperties.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "App/Heif/BoxReader.h"
#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

struct HvcCProperty {
    std::vector<uint8_t> record;
};
struct Av1CProperty {
    std::vector<uint8_t> record;
};
struct JpgCProperty {
    std::vector<uint8_t> segments;
};
struct OperatingPointProperty {
    uint8_t op_index = 0;
};
struct LayerSelectionProperty {
    uint16_t layer_id = 0;
};
struct PixiProperty {
    std::vector<uint8_t> bitsPerChannel;
};
struct NclxProperty {
    HeifColour colour;
};
struct IccProperty {
    std::vector<uint8_t> profile;
};
struct UnknownProperty {};

using ParsedProperty =
    std::variant<UnknownProperty, HvcCProperty, HeifImageSize, HeifTransform, NclxProperty, IccProperty,
                 PixiProperty, HeifAuxiliaryType, Av1CProperty, OperatingPointProperty,
                 LayerSelectionProperty, Av1LayeredImageIndexing, JpgCProperty>;

ParsedProperty ReadProperty(uint32_t type, BoxReader& payload, const HeifLimits& limits);

// The bytes an item's copy of the property holds beyond its fixed fields.
std::size_t HeldBytes(const ParsedProperty& property);

// Adds `property` to `target`; transforms are appended in association order.
void ApplyProperty(const ParsedProperty& property, HeifItemProperties& target);

}  // namespace Tessellix::Heif
