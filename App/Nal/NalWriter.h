// Writing one H.264/HEVC video stream with libavformat, into the container or raw Annex B format
// that the output file's extension names.
#pragma once

#include <cstdint>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "App/Nal/NalInput.h"

struct AVFormatContext;

namespace Tessellix::Nal {

class NalWriter {
public:
    // Chooses the format from `path`; throws NalError when no format fits or the format does not
    // take `input`'s codec.
    NalWriter(const std::string& path, const NalStream& input);
    ~NalWriter();
    NalWriter(const NalWriter&) = delete;
    NalWriter& operator=(const NalWriter&) = delete;

    // A raw H.264/HEVC stream (start codes) rather than a container (length prefixes).
    bool WritesAnnexB() const { return m_annexB; }

    // Creates `filePath` (the output's temporary file: the format comes from the output's name) with
    // the stream's header; `extradata` may be null.
    void Open(const boost::intrusive_ptr<const Quillo::IBlob>& extradata, const std::string& filePath);
    // One packet; pts and dts are in the input's time base (AV_NOPTS_VALUE when unknown).
    void Write(const Quillo::Proc::IDataPacket& packet, int64_t pts, int64_t dts);
    // Writes the trailer and closes the file.
    void Finish();

private:
    std::string m_path;
    const NalStream& m_input;
    AVFormatContext* m_context = nullptr;
    bool m_annexB = false;
    bool m_opened = false;
};

}  // namespace Tessellix::Nal
