// The HEVC parameter sets that the toolkit reads, as NalFields.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "App/Nal/NalFields.h"
#include "Host/Blob.h"

namespace Tessellix::Nal {

// `parameterSets` holds Annex B VPS, SPS and PPS units.
void AddHevcParameterSets(NalFields& fields, const boost::intrusive_ptr<const Quillo::IBlob>& parameterSets);

}  // namespace Tessellix::Nal
