#include "App/Nal/NalHevcFields.h"

#include "App/Nal/NalError.h"

namespace Tessellix::Nal {

void AddHevcParameterSets(NalFields& /*fields*/,
                          const boost::intrusive_ptr<const Quillo::IBlob>& /*parameterSets*/) {
    throw NalError("HEVC parameter sets are not supported by this build");
}

}  // namespace Tessellix::Nal
