// The H.264 parameter-set records as NalFields.
#pragma once

#include "App/Nal/NalFields.h"
#include "Proc/CodecParsers/H264ParameterSets.h"

namespace Tessellix::Nal {

void AddH264SpsFields(NalFields& fields, const Quillo::Proc::CodecParsers::H264Sps& sps);
void AddH264PpsFields(NalFields& fields, const Quillo::Proc::CodecParsers::H264Pps& pps);

}  // namespace Tessellix::Nal
