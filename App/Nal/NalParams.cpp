// `nal params`: the stream's parameter sets and what they imply.
#include "App/Nal/NalArguments.h"
#include "App/Nal/NalH264Fields.h"
#include "App/Nal/NalHevcFields.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalParameterSetList.h"
#include "App/Nal/NalSubcommands.h"
#include "Proc/CodecParsers/H264ParameterSets.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

// Used both for the help text and by NalArguments, so the two show the same syntax.
constexpr const char* kUsage = "params [--json] INPUT";

// boost::rational keeps its value in lowest terms, so a rate of 50/2 is printed as "25/1".
std::string RateText(const boost::rational<int64_t>& rate) {
    return std::to_string(rate.numerator()) + "/" + std::to_string(rate.denominator());
}

// Both parsers receive the whole blob. The SPS and PPS are parsed, and the size and rate derived,
// before any field is added. An SPS without a rate yields "unknown" rather than an error.
void AddH264ParameterSets(NalFields& fields, const boost::intrusive_ptr<const Quillo::IBlob>& parameterSets) {
    CP::H264Sps sps;
    CP::ParseH264Sps(parameterSets->GetBytes(), parameterSets->GetSize(), sps);
    CP::H264Pps pps;
    CP::ParseH264Pps(parameterSets->GetBytes(), parameterSets->GetSize(), pps);
    const CP::H264PictureSize size = CP::GetH264PictureSize(sps);
    const auto rate = CP::GetH264FrameRate(sps);
    fields.Add("width", size.width).Add("height", size.height);
    fields.AddText("frame_rate", rate ? RateText(*rate) : "unknown");
    fields.Add("parameter_set_id_count", static_cast<int64_t>(CP::GetParameterSetIdCount(parameterSets)));
    AddH264SpsFields(fields.AddGroup("sps"), sps);
    AddH264PpsFields(fields.AddGroup("pps"), pps);
}

}  // namespace

// Gathers everything into one NalFields and prints at the end, so a NalError on the way leaves
// `out` without a partial report. Such errors pass to the caller; the function itself returns only
// 0.
int RunNalParams(const std::vector<std::string>& args, std::ostream& out, std::ostream& /*err*/) {
    const NalArguments arguments(args, {"--json"}, 1, kUsage);
    // Help is answered before the input argument is touched, so no file is opened for it.
    if (arguments.WantsHelp()) {
        out << "usage: tessellix nal " << kUsage
            << "\nPrints the first SPS and PPS (HEVC: VPS and SPS) of the stream's extradata, or of its "
               "first\n"
               "packet that carries parameter sets, with the picture size and frame rate they give; then\n"
               "every distinct VPS, SPS and PPS of the extradata and the packets (vps_units, sps_units,\n"
               "pps_units), each with where it was found and, for an SPS, the frame rate of its VUI.\n"
               "--json  print one JSON object instead of indented text\n";
        return 0;
    }
    const NalStream stream = ReadNalStream(arguments.Positional(0));
    // Throws when neither the extradata nor a packet has parameter sets, so the code below can use
    // the blob without a null check.
    const auto parameterSets = GetAnnexBParameterSets(stream);
    NalFields fields;
    fields.AddText("file", stream.path).AddText("codec", CodecName(stream.codec));
    // 0 here means that the packets are Annex B.
    fields.Add("length_size", static_cast<int64_t>(stream.lengthSize));
    if (stream.codec == NalCodec::H264) {
        AddH264ParameterSets(fields, parameterSets);
    } else {
        AddHevcParameterSets(fields, parameterSets);
        // AddHevcParameterSets adds no rate, whereas the H.264 function above adds its own.
        fields.AddText("frame_rate", HevcFrameRate(parameterSets));
    }
    AddEveryParameterSet(fields, stream);
    if (arguments.Has("--json")) {
        fields.PrintJson(out);
        out << "\n";
    } else {
        fields.PrintText(out);
    }
    return 0;
}

}  // namespace Tessellix::Nal
