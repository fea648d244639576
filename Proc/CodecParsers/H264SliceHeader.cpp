/*
 * Reads an H.264 slice header up to its reference marking and keeps the parameter sets needed for
 * that. AddUnit files SPS and PPS units by id; ParseH264SliceHeader looks up the PPS that the
 * slice names and, through it, the SPS, since their flags and lengths decide which fields are
 * present and how wide they are. Parameter sets must therefore be added before the slices that
 * refer to them. Fields are read in bitstream order, and even those whose values are dropped have
 * to be decoded, because the position of the next field depends on their length.
 */
#include "Proc/CodecParsers/H264SliceHeader.h"

#include <string>
#include <vector>

#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/SyntaxElementReader.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Clause 7.4.3 ranges.
constexpr uint32_t kMaxSliceType = 9;
constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxIdrPicId = 65535;
constexpr uint32_t kMaxRedundantPicCnt = 127;
constexpr uint32_t kMaxRefIdxActiveMinus1 = 31;
// A list of modifications or marking operations longer than this cannot be meant: each list holds
// at most one entry per reference index (32) or per picture of the DPB (a few dozen).
constexpr int kMaxListOperations = 100;

// These match H264SliceHeader::SliceType(), not the coded slice_type: coded 2 and 7 both become
// kI.
enum SliceKind : uint32_t { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };

// Clause 7.3.3.1.
void SkipRefPicListModification(SyntaxElementReader& reader, uint32_t sliceKind) {
    const int lists = sliceKind == kB ? 2 : (sliceKind == kI || sliceKind == kSI ? 0 : 1);
    for (int list = 0; list < lists; ++list) {
        if (!reader.Flag()) {  // ref_pic_list_modification_flag_lX
            continue;
        }
        for (int operation = 0;; ++operation) {
            if (operation == kMaxListOperations) {
                reader.Refuse("ref_pic_list_modification holds more than 100 operations");
            }
            // Whichever code other than 3 comes up, a single Ue value follows it, so one read
            // below serves them all.
            const uint32_t idc = reader.UeAtMost(5, "modification_of_pic_nums_idc");
            if (idc == 3) {
                break;
            }
            reader.Ue();  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
        }
    }
}

// Clause 7.3.3.2.
void SkipPredWeightTable(SyntaxElementReader& reader, const H264SliceHeader& header,
                         uint32_t chromaArrayType) {
    reader.UeAtMost(7, "luma_log2_weight_denom");
    if (chromaArrayType != 0) {
        reader.UeAtMost(7, "chroma_log2_weight_denom");
    }
    // The caller gets here for P, SP and B slices alone, so anything but B has one list.
    const int lists = header.SliceType() == kB ? 2 : 1;
    for (int list = 0; list < lists; ++list) {
        // The counts must already hold the PPS default or the slice's override; a stored value of
        // 2 means three entries to step over.
        const uint32_t count =
            (list == 0 ? header.num_ref_idx_l0_active_minus1 : header.num_ref_idx_l1_active_minus1) + 1;
        for (uint32_t index = 0; index < count; ++index) {
            if (reader.Flag()) {  // luma_weight_lX_flag
                reader.SeWithin(-128, 127, "luma_weight");
                reader.SeWithin(-128, 127, "luma_offset");
            }
            if (chromaArrayType != 0 && reader.Flag()) {  // chroma_weight_lX_flag
                // One flag covers both Cb and Cr, which follow as two pairs of weight and offset.
                for (int component = 0; component < 2; ++component) {
                    reader.SeWithin(-128, 127, "chroma_weight");
                    reader.SeWithin(-512, 511, "chroma_offset");
                }
            }
        }
    }
}

// Clause 7.3.3.3.
void ReadDecRefPicMarking(SyntaxElementReader& reader, H264SliceHeader& out) {
    // An IDR picture has these two flags in place of a list of operations.
    if (out.IdrPicFlag) {
        out.no_output_of_prior_pics_flag = reader.Flag();
        out.long_term_reference_flag = reader.Flag();
        return;
    }
    out.adaptive_ref_pic_marking_mode_flag = reader.Flag();
    if (!out.adaptive_ref_pic_marking_mode_flag) {
        return;
    }
    for (int operation = 0;; ++operation) {
        if (operation == kMaxListOperations) {
            reader.Refuse("dec_ref_pic_marking holds more than 100 operations");
        }
        const uint32_t mmco = reader.UeAtMost(6, "memory_management_control_operation");
        if (mmco == 0) {
            break;
        }
        // Operation 5 is kept because H264PicOrderCounter resets its state on it. It has no
        // operand, so no read follows.
        if (mmco == 5) {
            out.memory_management_control_operation_5 = true;
        }
        // The tests are not exclusive: operation 3 has two operands and passes both this test and
        // the one for long_term_frame_idx, in the order in which they are coded.
        if (mmco == 1 || mmco == 3) {
            reader.Ue();  // difference_of_pic_nums_minus1
        }
        if (mmco == 2) {
            reader.Ue();  // long_term_pic_num
        }
        if (mmco == 3 || mmco == 6) {
            reader.Ue();  // long_term_frame_idx
        }
        if (mmco == 4) {
            reader.Ue();  // max_long_term_frame_idx_plus1
        }
    }
}

void ReadPicOrderCntFields(SyntaxElementReader& reader, const H264Sps& sps, const H264Pps& pps,
                           H264SliceHeader& out) {
    // The second delta gives the bottom field's distance within a frame; a picture coded as a
    // single field has no use for it.
    const bool bottomFieldPocInFrame =
        pps.bottom_field_pic_order_in_frame_present_flag && !out.field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        // The SPS sets the width: log2_max_pic_order_cnt_lsb_minus4 of 2 means 6 bits, so values 0
        // to 63.
        out.pic_order_cnt_lsb = reader.Bits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, "pic_order_cnt_lsb");
        if (bottomFieldPocInFrame) {
            out.delta_pic_order_cnt_bottom =
                reader.SeWithin(-(1 << 30), (1 << 30) - 1, "delta_pic_order_cnt_bottom");
        }
    }
    // Deltas that are not coded keep the 0 they got when the header was reset. For type 2 neither
    // branch reads anything, as frame_num alone gives the order.
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        out.delta_pic_order_cnt[0] = reader.SeWithin(-(1 << 30), (1 << 30) - 1, "delta_pic_order_cnt[0]");
        if (bottomFieldPocInFrame) {
            out.delta_pic_order_cnt[1] = reader.SeWithin(-(1 << 30), (1 << 30) - 1, "delta_pic_order_cnt[1]");
        }
    }
}

}  // namespace

void H264ParameterSetStore::AddUnit(const unsigned char* unit, std::size_t size) {
    if (size < 2) {
        return;
    }
    // The low five bits are the type: a header byte of 0x67 gives 7, an SPS.
    const int type = static_cast<int>(H264NalUnitType(unit[0]));
    if (type == NALU_TYPE_SPS) {
        H264Sps sps;
        // Parsing goes into a local, so a unit that makes the parser throw leaves the stored set
        // of that id untouched.
        ParseH264SpsUnit(unit, size, sps);
        H264Sps& stored = m_sps[sps.seq_parameter_set_id];
        stored = sps;
        // Map entries do not move when others are inserted, so this pointer and those from FindSps
        // stay valid. Replacing a set overwrites it in place, so earlier pointers then see the new
        // content.
        m_lastSps = &stored;
    } else if (type == NALU_TYPE_PPS) {
        H264Pps pps;
        ParseH264PpsUnit(unit, size, pps);
        m_pps[pps.pic_parameter_set_id] = pps;
    }
}

const H264Sps* H264ParameterSetStore::FindSps(uint32_t id) const {
    const auto found = m_sps.find(id);
    return found == m_sps.end() ? nullptr : &found->second;
}

const H264Pps* H264ParameterSetStore::FindPps(uint32_t id) const {
    const auto found = m_pps.find(id);
    return found == m_pps.end() ? nullptr : &found->second;
}

void ParseH264SliceHeader(const unsigned char* unit, std::size_t size, const H264ParameterSetStore& sets,
                          H264SliceHeader& out, const H264Sps** spsOut, const H264Pps** ppsOut) {
    // Clears what an earlier slice may have left in a reused header; optional fields that are not
    // coded rely on these defaults. After an exception, out can be partly filled.
    out = H264SliceHeader{};
    if (size < 2) {
        QUILLO_THROW(Exception, "H.264 slice header: a slice unit of " + std::to_string(size) +
                                    " bytes holds no header");
    }
    SyntaxElementReader reader(unit, size, "H.264 slice header");
    reader.Skip(1);  // forbidden_zero_bit
    out.nal_ref_idc = static_cast<uint8_t>(reader.Bits(2, "nal_ref_idc"));
    out.nal_unit_type = static_cast<uint8_t>(reader.Bits(5, "nal_unit_type"));
    out.IdrPicFlag = out.nal_unit_type == NALU_TYPE_IDR;
    out.first_mb_in_slice = reader.UeAtMost(139264 - 1, "first_mb_in_slice");
    out.slice_type = reader.UeAtMost(kMaxSliceType, "slice_type");
    out.pic_parameter_set_id = reader.UeAtMost(kMaxPpsId, "pic_parameter_set_id");
    const H264Pps* pps = sets.FindPps(out.pic_parameter_set_id);
    if (pps == nullptr) {
        reader.Refuse("pic_parameter_set_id " + std::to_string(out.pic_parameter_set_id) +
                      " names no picture parameter set seen so far");
    }
    // The SPS is looked up for the slice rather than when the PPS arrives, so the two may be added
    // in either order.
    const H264Sps* sps = sets.FindSps(pps->seq_parameter_set_id);
    if (sps == nullptr) {
        reader.Refuse("its PPS names seq_parameter_set_id " + std::to_string(pps->seq_parameter_set_id) +
                      ", which no sequence parameter set seen so far has");
    }
    if (sps->separate_colour_plane_flag) {
        // Two bits can also hold 3, but there are just three colour planes, hence the check after
        // the read.
        out.colour_plane_id = static_cast<uint8_t>(reader.Bits(2));
        if (out.colour_plane_id > 2) {
            reader.Refuse("colour_plane_id 3 is outside 0..2");
        }
    }
    // A log2_max_frame_num_minus4 of 0 means 4 bits. H264PicOrderCounter takes its wrap size of 16
    // from the same SPS field, so both must use the same SPS.
    out.frame_num = reader.Bits(sps->log2_max_frame_num_minus4 + 4, "frame_num");
    if (!sps->frame_mbs_only_flag) {
        out.field_pic_flag = reader.Flag("field_pic_flag");
        if (out.field_pic_flag) {
            out.bottom_field_flag = reader.Flag();
        }
    }
    if (out.IdrPicFlag) {
        out.idr_pic_id = reader.UeAtMost(kMaxIdrPicId, "idr_pic_id");
    }
    ReadPicOrderCntFields(reader, *sps, *pps, out);
    if (pps->redundant_pic_cnt_present_flag) {
        out.redundant_pic_cnt = reader.UeAtMost(kMaxRedundantPicCnt, "redundant_pic_cnt");
    }
    const uint32_t kind = out.SliceType();
    if (kind == kB) {
        out.direct_spatial_mv_pred_flag = reader.Flag();
    }
    // The PPS defaults go in first and an override replaces them. In a P slice the override has no
    // list 1 count, so that one keeps its default.
    out.num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
    out.num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
    if (kind == kP || kind == kSP || kind == kB) {
        out.num_ref_idx_active_override_flag = reader.Flag();
        if (out.num_ref_idx_active_override_flag) {
            out.num_ref_idx_l0_active_minus1 =
                reader.UeAtMost(kMaxRefIdxActiveMinus1, "num_ref_idx_l0_active_minus1");
            if (kind == kB) {
                out.num_ref_idx_l1_active_minus1 =
                    reader.UeAtMost(kMaxRefIdxActiveMinus1, "num_ref_idx_l1_active_minus1");
            }
        }
    }
    SkipRefPicListModification(reader, kind);
    // For B slices just weighted_bipred_idc 1 has a table in the header; with 2 the weights are
    // derived from picture order counts, so there is nothing to skip.
    if ((pps->weighted_pred_flag && (kind == kP || kind == kSP)) ||
        (pps->weighted_bipred_idc == 1 && kind == kB)) {
        // With separate colour planes each slice codes a single plane as if it were luma, so
        // chroma counts as absent whatever chroma_format_idc says.
        SkipPredWeightTable(reader, out, sps->separate_colour_plane_flag ? 0 : sps->chroma_format_idc);
    }
    if (out.nal_ref_idc != 0) {
        ReadDecRefPicMarking(reader, out);
    }
    // Set after the last read, so a refused header leaves the caller's pointers unchanged.
    if (spsOut != nullptr) {
        *spsOut = sps;
    }
    if (ppsOut != nullptr) {
        *ppsOut = pps;
    }
}

}  // namespace Quillo::Proc::CodecParsers
