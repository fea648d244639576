// Writing one H.264/HEVC video stream with libavformat, into the container or raw Annex B format
// that the output file's extension (or a format name) names. The bytes go through an
// Files::AtomicFile: the output appears complete or not at all, and "-" is standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "App/Nal/NalInput.h"
#include "App/Nal/NalTimestamps.h"
#include "Host/FFmpegFormatOwners.h"

namespace Tessellix::Files {
class AtomicFile;
}

namespace Tessellix::Nal {

// Throws Tool::UsageError, before anything is read, when neither `formatName` (when given) nor
// `path`'s extension names an output format, or when standard output ("-") comes without a name.
void CheckOutputFormat(const std::string& path, const std::string& formatName);

class NalWriter {
public:
    // Chooses the format from `formatName` (h264, hevc, mp4, mov, mkv) when given, else from
    // `path`; throws NalError when no format fits or the format does not take `input`'s codec.
    NalWriter(const std::string& path, const NalStream& input, const std::string& formatName = "");
    ~NalWriter();
    NalWriter(const NalWriter&) = delete;
    NalWriter& operator=(const NalWriter&) = delete;

    // A raw H.264/HEVC stream (start codes) rather than a container (length prefixes).
    bool WritesAnnexB() const { return m_annexB; }

    // Creates the file with the stream's header; `extradata` may be null.
    void Open(const boost::intrusive_ptr<const Quillo::IBlob>& extradata);
    // One packet; pts and dts are in the input's time base (AV_NOPTS_VALUE when unknown).
    void Write(const Quillo::Proc::IDataPacket& packet, const PacketTimes& times);
    // Writes the trailer and puts the file in place.
    void Finish();

private:
    std::string m_path;
    const NalStream& m_input;
    Quillo::AVFormatOutputPtr m_context;
    bool m_annexB = false;
    std::unique_ptr<Files::AtomicFile> m_file;
    // Destroyed before the file it writes to and the context that uses it.
    Quillo::AVIOContextPtr m_io;
};

}  // namespace Tessellix::Nal
