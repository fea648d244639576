// The per-codec IPictureOrderReader implementations.
#include <algorithm>
#include <string>

#include "Proc/CodecParsers/BlobCopy.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264PictureOrderCount.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCPictureOrderCount.h"
#include "Proc/CodecParsers/PictureOrder.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Table A-1 MaxDpbMbs by level_idc (level 1b as 11 with constraint_set3_flag reads as 1.1's row,
// which has the larger bound; it only sets an inferred reorder limit).
uint32_t MaxDpbMbs(uint8_t levelIdc) {
    struct Row {
        uint8_t level;
        uint32_t maxDpbMbs;
    };
    static constexpr Row kRows[] = {{9, 396},     {10, 396},    {11, 900},    {12, 2376},   {13, 2376},
                                    {20, 2376},   {21, 4752},   {22, 8100},   {30, 8100},   {31, 18000},
                                    {32, 20480},  {40, 32768},  {41, 32768},  {42, 34816},  {50, 110400},
                                    {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
    // The match is exact, so a level_idc that the table does not list takes the largest bound
    // below. That makes the inferred reorder limit err on the high side rather than too low.
    for (const Row& row : kRows) {
        if (row.level == levelIdc) {
            return row.maxDpbMbs;
        }
    }
    return 696320;
}

// Clause E.2.1: max_num_reorder_frames, or the value it is inferred to have.
uint32_t H264MaxNumReorderFrames(const H264Sps& sps) {
    // A limit written in the stream wins over every inference below. The
    // bitstream_restriction_flag test matters because max_num_reorder_frames is only coded when
    // that flag is set.
    if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag) {
        return sps.vui.max_num_reorder_frames;
    }
    // Pictures counted by decode order (type 2) are output in decode order.
    if (sps.pic_order_cnt_type == 2) {
        return 0;
    }
    const uint8_t profile = sps.profile_idc;
    // With constraint_set3_flag these profiles are intra-only, so no picture has to wait for a
    // later one and the inferred limit is zero.
    if ((profile == 44 || profile == 86 || profile == 100 || profile == 110 || profile == 122 ||
         profile == 244) &&
        sps.constraint_set3_flag) {
        return 0;
    }
    // Frame size in macroblocks, computed in 64 bits so that the product cannot wrap. A map unit
    // covers two macroblock rows when the stream may hold fields, hence the factor 2. Each factor
    // is at least 1, so the division below never divides by zero.
    const uint64_t frameMbs = (uint64_t{sps.pic_width_in_mbs_minus1} + 1) *
                              (uint64_t{sps.pic_height_in_map_units_minus1} + 1) *
                              (sps.frame_mbs_only_flag ? 1 : 2);
    // For 1920x1088 at level_idc 40, 120 * 68 = 8160 macroblocks and 32768 / 8160 gives 4 frames.
    // Small pictures hit the cap: 176x144 has 99 macroblocks, 32768 / 99 is 330, and the result is
    // 16.
    return static_cast<uint32_t>(std::min<uint64_t>(MaxDpbMbs(sps.level_idc) / frameMbs, 16));
}

SequenceTiming H264Timing(const H264Sps& sps) {
    SequenceTiming timing;
    timing.maxNumReorder = H264MaxNumReorderFrames(sps);
    // Without a rate in the SPS the two rate fields keep their defaults, while the reorder limit
    // is still set.
    if (const auto rate = GetH264FrameRate(sps)) {
        timing.frameRateNum = rate->numerator();
        timing.frameRateDen = rate->denominator();
    }
    return timing;
}

SequenceTiming HevcTiming(const HevcSeqParameterSet& sps) {
    SequenceTiming timing;
    // The last entry belongs to the highest temporal sub-layer, so it covers decoding of the whole
    // stream. An empty list reads as no reordering.
    timing.maxNumReorder = sps.sps_max_num_reorder_pics.empty() ? 0 : sps.sps_max_num_reorder_pics.back();
    if (const std::optional<HevcPictureRate> rate = GetHevcPictureRate(sps)) {
        // With field_seq_flag a picture is a field and has a packet of its own, so the pictures' rate
        // is still the one that times the packets.
        timing.frameRateNum = rate->vui_time_scale;
        // Time scale over ticks gives pictures per second: 60000 over 1001 is about 59.94.
        timing.frameRateDen = rate->vui_num_units_in_tick;
    }
    return timing;
}

// The list holds pointers into `data`, not copies, so it must not be used after the packet's
// buffer is gone.
NaluList SplitUnits(const unsigned char* data, std::size_t size, std::size_t lengthSize) {
    NaluList units;
    FindNalus(data, size, units, lengthSize);
    return units;
}

// 7.4.1.2.4: whether `current` begins a new primary coded picture after `previous` (same packet).
bool IsNewH264Picture(const H264SliceHeader& previous, const H264SliceHeader& current, const H264Sps& sps) {
    // nal_ref_idc only counts as zero against non-zero: slices with 3 and 1 may share a picture,
    // slices with 1 and 0 may not. idr_pic_id is compared last and only for IDR slices, since
    // other slices do not carry it; by then both headers are known to agree on IdrPicFlag.
    if (previous.frame_num != current.frame_num ||
        previous.pic_parameter_set_id != current.pic_parameter_set_id ||
        previous.field_pic_flag != current.field_pic_flag ||
        previous.bottom_field_flag != current.bottom_field_flag ||
        (previous.nal_ref_idc == 0) != (current.nal_ref_idc == 0) ||
        previous.IdrPicFlag != current.IdrPicFlag ||
        (previous.IdrPicFlag && previous.idr_pic_id != current.idr_pic_id)) {
        return true;
    }
    if (sps.pic_order_cnt_type == 0) {
        return previous.pic_order_cnt_lsb != current.pic_order_cnt_lsb ||
               previous.delta_pic_order_cnt_bottom != current.delta_pic_order_cnt_bottom;
    }
    if (sps.pic_order_cnt_type == 1) {
        return previous.delta_pic_order_cnt != current.delta_pic_order_cnt;
    }
    // Type 2 derives the order from frame_num alone, which has already been compared, so nothing
    // is left that could differ.
    return false;
}

// Reads H.264 packets in decode order. Parameter sets, the order counter and the last picture's
// header carry over between packets, because a field's partner or a frame_num's predecessor may
// lie in an earlier packet; packets must therefore be passed in one after another without
// omissions.
class H264PictureOrderReader final : public IPictureOrderReader {
public:
    H264PictureOrderReader(const NaluList& parameterSets, std::size_t lengthSize) : m_lengthSize(lengthSize) {
        for (const auto& unit : parameterSets) {
            m_sets.AddUnit(unit.first, unit.second);
            // The first SPS supplies a provisional timing, so that GetSequenceTiming has an answer
            // before any packet is read. AddPicture later replaces it with that of the SPS a
            // picture really uses. The unit must be added first, as LastSps refers to the store.
            if (unit.second > 0 && H264NalUnitType(unit.first[0]) == NALU_TYPE_SPS && !m_haveTiming) {
                m_timing = H264Timing(*m_sets.LastSps());
                m_haveTiming = true;
            }
        }
    }

    PacketPictureOrder ReadPacket(const unsigned char* data, std::size_t size) override {
        PacketPictureOrder result;
        bool inPacket = false;
        H264SliceHeader header;
        for (const auto& unit : SplitUnits(data, size, m_lengthSize)) {
            if (unit.second == 0) {
                continue;
            }
            const int type = static_cast<int>(H264NalUnitType(unit.first[0]));
            // Sets inside the packet are stored as they are met, so the slices after them are
            // parsed against the new content.
            if (type == NALU_TYPE_SPS || type == NALU_TYPE_PPS) {
                m_sets.AddUnit(unit.first, unit.second);
                continue;
            }
            // Of a partitioned slice only partition A carries the slice header, so partitions B
            // and C are passed over along with SEI, delimiters and other units.
            if (type != NALU_TYPE_SLICE && type != NALU_TYPE_DPA && type != NALU_TYPE_IDR) {
                continue;
            }
            const H264Sps* sps = nullptr;
            ParseH264SliceHeader(unit.first, unit.second, m_sets, header, &sps);
            // A redundant coded picture repeats a primary one. It must be skipped before the
            // comparison with m_last, or it could be counted as another picture and upset the
            // order counter.
            if (header.redundant_pic_cnt > 0) {
                continue;
            }
            // The first slice in a packet is taken as a new picture without comparing it. After
            // that m_last holds the header of the first slice of the packet's current picture,
            // since AddPicture has just stored it, and slices of the same picture add nothing.
            if (inPacket && !IsNewH264Picture(m_last, header, *sps)) {
                continue;
            }
            AddPicture(result, header, *sps, inPacket);
            inPacket = true;
        }
        return result;
    }

    SequenceTiming GetSequenceTiming() const override { return m_timing; }

private:
    void AddPicture(PacketPictureOrder& result, const H264SliceHeader& header, const H264Sps& sps,
                    bool inPacket) {
        // Must be worked out before m_last is overwritten below. The m_lastWasSecondField test
        // keeps fields in pairs: for top, bottom, top, bottom all with frame_num 5, the results
        // are false, true, false, true, whereas without it the third field would pair with the
        // second.
        const bool secondField =
            m_haveLast && header.field_pic_flag && m_last.field_pic_flag && !m_lastWasSecondField &&
            m_last.bottom_field_flag != header.bottom_field_flag && m_last.frame_num == header.frame_num;
        CheckFrameNum(result, header, sps);
        // The counter keeps state from picture to picture, so it is called exactly once for each
        // picture, including those that only lead to a warning.
        const H264FieldOrderCounts counts = m_counter.Count(header, sps);
        if (!inPacket) {
            result.hasPicture = true;
            result.poc = counts.PicOrderCnt;
            result.sliceType = static_cast<int32_t>(header.SliceType());
            // memory_management_control_operation_5 resets the order count much as an IDR picture
            // does, so later counts are not comparable with earlier ones.
            result.startsSequence = header.IdrPicFlag || header.memory_management_control_operation_5;
            result.secondField = secondField;
            if (!m_haveLast && !header.IdrPicFlag) {
                AppendWarning(result.warning, "the stream starts on a non-IDR picture");
                result.startsSequence = true;
            }
        } else if (secondField) {
            // Both fields of a frame share one packet here, and the frame is ordered by its
            // earlier field: counts 8 and 9 give 8. The other result fields stay those of the
            // first field.
            result.poc = std::min(result.poc, counts.PicOrderCnt);
        } else {
            AppendWarning(result.warning, "the packet holds more than one frame");
        }
        m_timing = H264Timing(sps);
        m_haveTiming = true;
        m_last = header;
        m_haveLast = true;
        m_lastWasSecondField = secondField;
    }

    // Clause 7.4.3 (frame_num): without gaps allowed, a reference picture follows the previous one's
    // frame_num or the next one.
    void CheckFrameNum(PacketPictureOrder& result, const H264SliceHeader& header, const H264Sps& sps) {
        // frame_num wraps at this value. With log2_max_frame_num_minus4 of 0 it is 16, so 0 is a
        // valid successor of 15.
        const uint32_t maxFrameNum = 1u << (sps.log2_max_frame_num_minus4 + 4);
        // Equality is allowed for the second field of a reference frame. Non-reference pictures do
        // not move m_prevRefFrameNum, so after reference 3 the numbers 4, 4, 4 all pass, while a 6
        // directly after reference 4 is reported.
        if (!header.IdrPicFlag && m_havePrevRef && !sps.gaps_in_frame_num_value_allowed_flag &&
            header.frame_num != m_prevRefFrameNum &&
            header.frame_num != (m_prevRefFrameNum + 1) % maxFrameNum) {
            AppendWarning(result.warning, "frame_num jumps from " + std::to_string(m_prevRefFrameNum) +
                                              " to " + std::to_string(header.frame_num) +
                                              ": a reference picture is missing");
        }
        if (header.nal_ref_idc != 0) {
            // After operation 5 the picture counts as having had frame_num 0, so the next one is
            // expected to carry 0 or 1.
            m_prevRefFrameNum = header.memory_management_control_operation_5 ? 0 : header.frame_num;
            m_havePrevRef = true;
        }
    }

    std::size_t m_lengthSize;
    H264ParameterSetStore m_sets;
    H264PicOrderCounter m_counter;
    SequenceTiming m_timing;
    bool m_haveTiming = false;
    H264SliceHeader m_last;
    bool m_haveLast = false;
    bool m_lastWasSecondField = false;
    uint32_t m_prevRefFrameNum = 0;
    bool m_havePrevRef = false;
};

// Reads HEVC packets in decode order. Whether an IRAP picture restarts the sequence depends on
// what came before it, so that state is kept across packets, and it also decides whether the RASL
// pictures that follow can be shown.
class HevcPictureOrderReader final : public IPictureOrderReader {
public:
    HevcPictureOrderReader(const NaluList& parameterSets, std::size_t lengthSize) : m_lengthSize(lengthSize) {
        for (const auto& unit : parameterSets) {
            AddParameterSet(unit);
        }
    }

    PacketPictureOrder ReadPacket(const unsigned char* data, std::size_t size) override {
        PacketPictureOrder result;
        for (const auto& unit : SplitUnits(data, size, m_lengthSize)) {
            const HEVC_NALU_Types type = GetHevcNaluType(unit.first, unit.second);
            if (type == VPS_NUT || type == SPS_NUT || type == PPS_NUT) {
                AddParameterSet(unit);
                continue;
            }
            // The flag outlives the packet: it applies to the next picture, wherever that is, and
            // AddPicture clears it.
            if (type == EOS_NUT) {
                m_afterEndOfSequence = true;
                continue;
            }
            // Types 0 to 31 are VCL units (H.265 Table 7-1).
            if (unit.second < 2 || HevcNalUnitType(unit.first[0]) >= VPS_NUT) {
                continue;
            }
            HevcSliceSegmentHeader header;
            const HevcSeqParameterSet* sps = nullptr;
            ParseHevcSliceSegmentHeader(unit.first, unit.second, m_sets, header, &sps);
            // One picture is counted once, at its first slice segment, and only in the base layer.
            // Further segments and higher layers would otherwise advance the counter again.
            if (!header.first_slice_segment_in_pic_flag || header.nuh_layer_id != 0) {
                continue;
            }
            AddPicture(result, header, *sps);
        }
        return result;
    }

    SequenceTiming GetSequenceTiming() const override { return m_timing; }

private:
    void AddParameterSet(const NaluList::value_type& unit) {
        m_sets.AddUnit(unit.first, unit.second);
        // As for H.264, the first SPS gives a provisional timing until a picture shows which SPS
        // is in use.
        if (!m_haveTiming && GetHevcNaluType(unit.first, unit.second) == SPS_NUT) {
            HevcSeqParameterSet sps;
            ParseHevcSeqParameterSet(unit.first, unit.second, sps);
            m_timing = HevcTiming(sps);
            m_haveTiming = true;
        }
    }

    void AddPicture(PacketPictureOrder& result, const HevcSliceSegmentHeader& header,
                    const HevcSeqParameterSet& sps) {
        const uint32_t type = header.nal_unit_type;
        const bool irap = IsHevcIrap(type);
        // Clause 8.1.3: NoRaslOutputFlag.
        const bool noRaslOutputFlag =
            irap && (type == IDR_W_RADL || type == IDR_N_LP || (type >= BLA_W_LP && type <= BLA_N_LP) ||
                     !m_sawPicture || m_afterEndOfSequence);
        // Remembered for the leading pictures that follow, and so left alone by pictures that are
        // not IRAP.
        if (irap) {
            m_irapNoRaslOutputFlag = noRaslOutputFlag;
        }
        const int64_t poc = m_counter.Count(header, sps, noRaslOutputFlag);
        // RASL pictures may refer to pictures before their IRAP picture. When decoding starts at
        // that IRAP picture those references do not exist, so the RASL pictures are not output.
        const bool skipped =
            ((type == RASL_N || type == RASL_R) && m_irapNoRaslOutputFlag) || !header.pic_output_flag;
        if (result.hasPicture) {
            AppendWarning(result.warning, "the packet holds more than one picture");
            // Only the lowest order count is merged in; slice type, temporal id and the flags
            // remain those of the packet's first picture.
            result.poc = std::min(result.poc, poc);
        } else {
            result.hasPicture = true;
            result.poc = poc;
            result.sliceType = static_cast<int32_t>(header.slice_type);
            result.temporalId = header.TemporalId;
            result.skipped = skipped;
            result.startsSequence = noRaslOutputFlag;
            if (!m_sawPicture && !irap) {
                AppendWarning(result.warning,
                              "the stream starts on a picture that is not a random access point");
                result.startsSequence = true;
            }
        }
        // Changed only now, because the tests above need to know the state before this picture.
        m_sawPicture = true;
        m_afterEndOfSequence = false;
        m_timing = HevcTiming(sps);
        m_haveTiming = true;
    }

    std::size_t m_lengthSize;
    HevcParameterSetStore m_sets;
    HevcPicOrderCounter m_counter;
    SequenceTiming m_timing;
    bool m_haveTiming = false;
    bool m_sawPicture = false;
    bool m_afterEndOfSequence = false;
    // Starts true so that RASL pictures met before any IRAP picture count as skipped.
    bool m_irapNoRaslOutputFlag = true;
};

}  // namespace

std::unique_ptr<IPictureOrderReader> CreatePictureOrderReader(PictureOrderCodec codec,
                                                              const unsigned char* extradata,
                                                              std::size_t extradataSize,
                                                              std::size_t lengthSize) {
    // Stays empty when there is no extradata; the parameter sets must then arrive in the packets
    // ahead of the first slice.
    NaluList parameterSets;
    boost::intrusive_ptr<const IBlob> annexB;
    if (extradata != nullptr && extradataSize > 0) {
        const boost::intrusive_ptr<const IBlob> blob = CopyToBlob(extradata, extradataSize);
        // Kept in a variable outside this block because the list filled below points into its
        // bytes, which the constructors still read.
        annexB = codec == PictureOrderCodec::H264 ? H264_Extradata_Mp4toAnnexB(blob)
                                                  : HEVC_Extradata_hvcCtoAnnexB(blob);
        FindAnnexBNalus(annexB->GetBytes(), annexB->GetSize(), parameterSets);
    }
    // The readers copy what they keep; `annexB` may go once they are built.
    if (codec == PictureOrderCodec::H264) {
        // lengthSize describes the packets only; the extradata has already been split by its start
        // codes.
        return std::make_unique<H264PictureOrderReader>(parameterSets, lengthSize);
    }
    return std::make_unique<HevcPictureOrderReader>(parameterSets, lengthSize);
}

}  // namespace Quillo::Proc::CodecParsers
