// Reading one simple property out of an XMP packet without an XML library: gain map writers put
// their numbers either as attributes of an rdf:Description (hdrgm:GainMapMax="2.3") or as elements
// (<HDRGainMap:HDRGainMapHeadroom>3.2</HDRGainMap:HDRGainMapHeadroom>), under whatever prefix
// the packet binds to the namespace. Every search is bounded by the packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tessellix::GainMap {

// The value of property `name` of namespace `namespaceUri` (its text, entities left as they are),
// or nothing when the packet does not bind the namespace or does not hold the property.
std::optional<std::string> XmpProperty(const std::string& xmp, const std::string& namespaceUri,
                                       const std::string& name);

// The property as a number (C locale; "+1.5", "2", "-0.25e1"); nothing when it is absent. Throws
// GainMapError naming the property when its text is not a finite number.
std::optional<double> XmpNumber(const std::string& xmp, const std::string& namespaceUri,
                                const std::string& name);

// The property as numbers: one (an attribute or a simple element), or the three of an rdf:Seq
// (the per-channel form of hdrgm). Nothing when absent; throws GainMapError like XmpNumber.
std::optional<std::vector<double>> XmpNumbers(const std::string& xmp, const std::string& namespaceUri,
                                              const std::string& name);

}  // namespace Tessellix::GainMap
