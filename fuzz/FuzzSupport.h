// What the fuzz targets share. A target feeds its input to one reader and lets it fail the way
// the reader documents (an exception derived from std::exception); anything else ends the run as
// a finding: a sanitizer report, a crash, a hang, a leak, and also an allocation failure or a
// length_error, which mean a size taken from the input reached an allocation unchecked.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

namespace Tessellix::Fuzz {

// FFmpeg's messages about a broken input say nothing a finding needs, and writing them costs more
// than many an input's run.
inline void SilenceFfmpeg() {
    av_log_set_level(AV_LOG_QUIET);
}

template <class Body>
void ExpectCleanFailure(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::length_error&) {
        throw;
    } catch (const std::exception&) {
        // A refusal the reader documents.
    }
}

// Reads a picture as the encoder does, with a header callback, and ends the run where the header
// told another size, channel count, depth or alpha than the picture read has.
template <typename Read>
void ExpectHeaderOfPicture(Read&& read) {
    struct Told {
        uint32_t width, height;
        int channels, bitDepth;
        bool alpha;
    };
    bool seen = false;
    Told told{};
    const auto picture = std::forward<Read>(read)([&](const auto& header) {
        seen = true;
        told = Told{header.width, header.height, header.colourChannels, header.bitDepth, header.alpha};
    });
    const auto& rgb = *picture.rgb;
    if (!seen || told.width != rgb.Width() || told.height != rgb.Height() ||
        told.channels != rgb.Channels() || told.bitDepth != rgb.BitDepth() ||
        told.alpha != picture.alpha.has_value()) {
        std::fprintf(stderr, "the header told another picture than the one read\n");
        std::abort();
    }
}

// Reads every sample of every plane of a decoded picture, as a writer reads them, so that a
// plane smaller than its stated size is a sanitizer report.
template <typename Picture>
void ReadEveryPlane(const Picture& picture) {
    unsigned sum = 0;
    for (int plane = 0; plane < picture.GetPlaneCount(); ++plane) {
        const std::size_t rowBytes = std::size_t(picture.GetPlaneWidth(plane)) * picture.GetBytesPerSample();
        for (int y = 0; y < picture.GetPlaneHeight(plane); ++y) {
            const uint8_t* row = picture.GetPlaneData(plane) + std::ptrdiff_t(y) * picture.GetLineSize(plane);
            for (std::size_t x = 0; x < rowBytes; ++x) {
                sum += row[x];
            }
        }
    }
    if (sum == 0xdeadbeef) {
        __builtin_trap();  // keeps the reads from being optimised away
    }
}

// The input as a file, for the readers that take a path. One file per process and target,
// rewritten for every input; a RAM-backed folder keeps it cheap.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name) {
        const char* folder = std::getenv("TESSELLIX_FUZZ_SCRATCH");
        if (folder == nullptr || *folder == '\0') {
            folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        }
        m_path = std::string(folder) + "/tessellix_fuzz_" + std::to_string(getpid()) + "_" + name;
    }
    ~ScratchFile() { std::remove(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's contents; aborts when it cannot, since every later input would be lost.
    const std::string& Write(const uint8_t* data, std::size_t size) const {
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) ||
            std::fclose(file) != 0) {
            std::perror(m_path.c_str());
            std::abort();
        }
        return m_path;
    }

private:
    std::string m_path;
};

}  // namespace Tessellix::Fuzz
