/*
 * Summarises the sequence parameter set inside an 'hvcC' record: sample format, coded size, and
 * the size left after cropping. The record is first converted to Annex B form, which is what the
 * SPS parser is given. Standard exceptions do not leave the function; their text goes into
 * `error`, so a caller has to look at that before using the sizes.
 */
#include "App/Heif/HevcSps.h"

#include <exception>

#include "Host/Blob.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace Tessellix::Heif {

HevcSpsSummary ReadHevcSps(const std::vector<uint8_t>& hvcC) {
    HevcSpsSummary summary;
    try {
        const boost::intrusive_ptr<const Quillo::IBlob> annexB =
            Quillo::Proc::CodecParsers::HEVC_Extradata_hvcCtoAnnexB(
                Quillo::BlobFF::Create(hvcC.data(), hvcC.size()));
        if (!annexB) {
            summary.error = "no parameter sets";
            return summary;
        }
        Quillo::Proc::CodecParsers::HevcSpsInfo sps;
        Quillo::Proc::CodecParsers::ParseHevcSps(annexB->GetBytes(), annexB->GetSize(), sps);
        summary.chromaFormat = sps.chroma_format_idc;
        summary.bitDepthLuma = sps.bitDepthLuma;
        summary.bitDepthChroma = sps.bitDepthChroma;
        summary.codedWidth = sps.pic_width_in_luma_samples;
        summary.codedHeight = sps.pic_height_in_luma_samples;
        // Table 6-1: the window's offsets count chroma samples.
        const uint64_t subWidth = sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? 2 : 1;
        const uint64_t subHeight = sps.chroma_format_idc == 1 ? 2 : 1;
        // Widened before adding, so that two large 32-bit offsets cannot wrap round and pass the
        // check below.
        const uint64_t cutWidth = subWidth * (uint64_t(sps.conf_win_left_offset) + sps.conf_win_right_offset);
        const uint64_t cutHeight =
            subHeight * (uint64_t(sps.conf_win_top_offset) + sps.conf_win_bottom_offset);
        // Guards the subtractions, which would wrap below zero, and refuses an empty picture too.
        // With 4:2:0, a coded height of 1088 and a bottom offset of 4 cut 8 rows and leave 1080.
        if (cutWidth >= summary.codedWidth || cutHeight >= summary.codedHeight) {
            summary.error = "the conformance window leaves no picture";
            return summary;
        }
        summary.outputWidth = static_cast<uint32_t>(summary.codedWidth - cutWidth);
        summary.outputHeight = static_cast<uint32_t>(summary.codedHeight - cutHeight);
    } catch (const std::exception& error) {
        summary.error = error.what();
    }
    return summary;
}

}  // namespace Tessellix::Heif
