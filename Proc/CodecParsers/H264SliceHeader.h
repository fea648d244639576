// H.264 slice headers (ITU-T H.264 clause 7.3.3) read as far as the picture order count and the
// reference picture marking need them, and the parameter sets that they refer to by id.
//
// Every element is checked against its clause 7.4.3 range; a header that ends before its last field
// read, names a parameter set that has not been seen, or holds a value outside its range is refused
// with Quillo::Exception naming the element.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264ParameterSets.h"

namespace Quillo::Proc::CodecParsers {

// The sequence and picture parameter sets of a stream by id; a later set of an id replaces the
// earlier one, as it does for a decoder.
class QUILLO_CODECPARSERS_API H264ParameterSetStore {
public:
    // One NAL unit (its header byte first, as stored). SPS and PPS units are read; others ignored.
    void AddUnit(const unsigned char* unit, std::size_t size);
    const H264Sps* FindSps(uint32_t id) const;
    const H264Pps* FindPps(uint32_t id) const;
    bool Empty() const { return m_sps.empty(); }
    // The SPS that the last AddUnit of an SPS stored; null before any.
    const H264Sps* LastSps() const { return m_lastSps; }

private:
    std::map<uint32_t, H264Sps> m_sps;
    const H264Sps* m_lastSps = nullptr;
    std::map<uint32_t, H264Pps> m_pps;
};

// Clause 7.3.3 up to and including dec_ref_pic_marking (clause 7.3.3.3); the fields after it are
// not read. Of the marking operations only the presence of operation 5 is kept.
struct H264SliceHeader {
    // From the NAL unit header (clause 7.3.1).
    uint8_t nal_ref_idc = 0;
    uint8_t nal_unit_type = 0;
    bool IdrPicFlag = false;

    uint32_t first_mb_in_slice = 0;
    uint32_t slice_type = 0;  // as coded, 0..9
    uint32_t pic_parameter_set_id = 0;
    uint8_t colour_plane_id = 0;
    uint32_t frame_num = 0;
    bool field_pic_flag = false;
    bool bottom_field_flag = false;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    std::array<int32_t, 2> delta_pic_order_cnt{};
    uint32_t redundant_pic_cnt = 0;
    bool direct_spatial_mv_pred_flag = false;
    bool num_ref_idx_active_override_flag = false;
    uint32_t num_ref_idx_l0_active_minus1 = 0;
    uint32_t num_ref_idx_l1_active_minus1 = 0;
    // dec_ref_pic_marking( )
    bool no_output_of_prior_pics_flag = false;
    bool long_term_reference_flag = false;
    bool adaptive_ref_pic_marking_mode_flag = false;
    bool memory_management_control_operation_5 = false;

    // slice_type folded to 0 P, 1 B, 2 I, 3 SP, 4 SI.
    uint32_t SliceType() const { return slice_type % 5; }
};

// `unit` is a slice NAL unit (nal_unit_type 1 or 5) with its header byte, emulation prevention
// bytes as stored. The SPS and PPS are those of `sets` that the header names; `sps` and `pps` point
// to them on return.
QUILLO_CODECPARSERS_API void ParseH264SliceHeader(const unsigned char* unit, std::size_t size,
                                                  const H264ParameterSetStore& sets, H264SliceHeader& out,
                                                  const H264Sps** sps = nullptr,
                                                  const H264Pps** pps = nullptr);

}  // namespace Quillo::Proc::CodecParsers
