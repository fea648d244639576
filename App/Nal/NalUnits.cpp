/*
 * Splits packets into NAL units and classifies them for H.264 and HEVC, whose headers and type
 * numbers differ, so the codec goes along with every question about a unit. The type number read
 * from a unit's first byte is the basis for both its name and the parameter set test.
 */
#include "App/Nal/NalUnits.h"

#include <vector>

#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

// H.265 Table 7-1 names; the reserved ranges are left to their numbers.
const std::vector<std::pair<int, std::string>> kHevcNames = {
    {CP::TRAIL_N, "TRAIL_N"},
    {CP::TRAIL_R, "TRAIL_R"},
    {CP::TSA_N, "TSA_N"},
    {CP::TSA_R, "TSA_R"},
    {CP::STSA_N, "STSA_N"},
    {CP::STSA_R, "STSA_R"},
    {CP::RADL_N, "RADL_N"},
    {CP::RADL_R, "RADL_R"},
    {CP::RASL_N, "RASL_N"},
    {CP::RASL_R, "RASL_R"},
    {CP::BLA_W_LP, "BLA_W_LP"},
    {CP::BLA_W_RADL, "BLA_W_RADL"},
    {CP::BLA_N_LP, "BLA_N_LP"},
    {CP::IDR_W_RADL, "IDR_W_RADL"},
    {CP::IDR_N_LP, "IDR_N_LP"},
    {CP::CRA_NUT, "CRA"},
    {CP::VPS_NUT, "VPS"},
    {CP::SPS_NUT, "SPS"},
    {CP::PPS_NUT, "PPS"},
    {CP::AUD_NUT, "AUD"},
    {CP::EOS_NUT, "EOS"},
    {CP::EOB_NUT, "EOB"},
    {CP::FD_NUT, "FD"},
    {CP::PREFIX_SEI_NUT, "PREFIX_SEI"},
    {CP::SUFFIX_SEI_NUT, "SUFFIX_SEI"},
};

}  // namespace

CP::NaluList SplitPacket(const NalStream& stream, const Quillo::Proc::IDataPacket& packet) {
    const auto payload = CP::GetPacketPayload(packet);
    CP::NaluList units;
    CP::FindNalus(payload.first, payload.second, units, stream.lengthSize);
    return units;
}

// Both codecs keep the type in the first byte, but in different bits: 0x67 is type 7 (SPS) in
// H.264, 0x42 is type 33 (SPS) in HEVC. The empty unit is caught first because it has no byte to
// read.
int NalUnitType(NalCodec codec, const NalUnit& unit) {
    if (unit.second == 0) {
        return -1;
    }
    return static_cast<int>(codec == NalCodec::H264 ? CP::H264NalUnitType(unit.first[0])
                                                    : CP::HevcNalUnitType(unit.first[0]));
}

std::string NalUnitTypeName(NalCodec codec, int type) {
    if (codec == NalCodec::H264) {
        // H.264 names are indexed by type number; a type outside the table, -1 included, falls
        // through to its number.
        if (type >= 0 && static_cast<std::size_t>(type) < CP::NaluTypeNames.size()) {
            return CP::NaluTypeNames[static_cast<std::size_t>(type)];
        }
    } else {
        for (const auto& entry : kHevcNames) {
            if (entry.first == type) {
                return entry.second;
            }
        }
    }
    return std::to_string(type);
}

// H.264 has no VPS, so only two types count there. An empty unit has type -1 and matches none.
bool IsParameterSetUnit(NalCodec codec, const NalUnit& unit) {
    const int type = NalUnitType(codec, unit);
    if (codec == NalCodec::H264) {
        return type == CP::NALU_TYPE_SPS || type == CP::NALU_TYPE_PPS;
    }
    return type == CP::VPS_NUT || type == CP::SPS_NUT || type == CP::PPS_NUT;
}

}  // namespace Tessellix::Nal
