// Every parameter set of a stream, from its extradata and from its packets, each once, for
// `nal params`.
#pragma once

#include <string>

#include "App/Nal/NalFields.h"
#include "App/Nal/NalInput.h"

namespace Tessellix::Nal {

// Adds the lists "vps_units" (HEVC), "sps_units" and "pps_units": per distinct unit its source
// ("extradata" or "packet N") and its fields, with the frame rate that an SPS's VUI gives.
void AddEveryParameterSet(NalFields& fields, const NalStream& stream);

// The frame rate that the VUI of the first SPS of Annex B parameter sets gives ("25/1"), or "unknown".
std::string HevcFrameRate(const boost::intrusive_ptr<const Quillo::IBlob>& parameterSets);

}  // namespace Tessellix::Nal
