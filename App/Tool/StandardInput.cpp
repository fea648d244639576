/*
 * Lets a command take "-" by copying standard input into a temporary file and giving its readers
 * that path. The constructor of InputPath reads the first bytes, has SuffixOfContent name their
 * format, refuses formats the command does not accept, and only then creates the file and copies
 * the rest under a byte limit. The file lives as long as the InputPath object, so that object must
 * outlast every use of its path. Any other path passes through untouched.
 */
#include "App/Tool/StandardInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Files/AtomicFileCleanup.h"
#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifParser.h"
#include "Proc/CodecParsers/ByteCursor.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Tessellix::Tool {
namespace {

// The length is passed in because some prefixes contain zero bytes, where strlen would stop early.
bool StartsWith(const unsigned char* bytes, std::size_t size, const char* prefix, std::size_t length) {
    return size >= length && std::memcmp(bytes, prefix, length) == 0;
}

bool IsHeifBrand(const unsigned char* brand) {
    return Heif::IsHeifBrand(std::string(reinterpret_cast<const char*>(brand), 4));
}

// A raw H.264 or HEVC stream: a start code, then the first unit's header.
std::string SuffixOfAnnexB(const unsigned char* bytes, std::size_t size) {
    std::size_t at = 0;
    if (StartsWith(bytes, size, "\0\0\0\1", 4)) {
        at = 4;
    } else if (StartsWith(bytes, size, "\0\0\1", 3)) {
        at = 3;
    } else {
        return "";
    }
    // Both bytes of an HEVC unit header are looked at below, so a start code with fewer than two
    // bytes after it counts as unknown.
    if (at + 1 >= size) {
        return "";
    }
    // HEVC's VPS, SPS, PPS, AUD and SEI units; their first byte is no valid H.264 unit type.
    const unsigned hevcType = Quillo::Proc::CodecParsers::HevcNalUnitType(bytes[at]);
    // A VPS starting 0x40 0x01 has type 32 and gives ".hevc"; an H.264 SPS starting 0x67 fails the
    // mask by its lowest bit and gives ".h264", as does everything else after a start code.
    if ((bytes[at] & 0x81) == 0 && hevcType >= 32 && hevcType <= 40 && bytes[at + 1] == 1) {
        return ".hevc";
    }
    return ".h264";
}

// Up to `size` bytes of standard input into `into`; 0 at its end.
std::size_t ReadSome(unsigned char* into, std::size_t size) {
    // A read interrupted by a signal before any data came is simply repeated.
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw std::runtime_error("standard input: cannot read: " + std::string(std::strerror(errno)));
        }
    }
}

}  // namespace

uint64_t DefaultMaxInputBytes() {
    return Heif::HeifLimits{}.maxInputBytes;
}

// The row is found by the field it sets rather than by its name, so option name and range come
// from the table alone.
uint64_t MaxInputBytes(const CommandLine& line) {
    for (const Heif::HeifLimitOption& option : Heif::HeifLimitOptions()) {
        if (option.field == &Heif::HeifLimits::maxInputBytes) {
            return line.Number(option.option, DefaultMaxInputBytes(), option.low, option.high);
        }
    }
    return DefaultMaxInputBytes();
}

std::string SuffixOfContent(const unsigned char* bytes, std::size_t size) {
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) {
        return ".png";
    }
    if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) {
        return ".jpg";
    }
    if (StartsWith(bytes, size, "YUV4MPEG2", 9)) {
        return ".y4m";
    }
    if (StartsWith(bytes, size, "\x1A\x45\xDF\xA3", 4)) {
        return ".mkv";
    }
    // Twelve bytes reach through the major brand: box size, "ftyp", brand.
    if (size >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0) {
        if (IsHeifBrand(bytes + 8)) {
            return ".heic";
        }
        // The compatible brands that follow within the box.
        const std::size_t boxSize = Quillo::Proc::CodecParsers::LoadBigEndian32(bytes);
        // Compatible brands start at 16, after the major brand and the minor version. A box of 24
        // bytes has two, at 16 and 20; the bound also keeps to the bytes actually held.
        for (std::size_t at = 16; at + 4 <= std::min(size, boxSize); at += 4) {
            if (IsHeifBrand(bytes + at)) {
                return ".heic";
            }
        }
        return std::memcmp(bytes + 8, "qt  ", 4) == 0 ? ".mov" : ".mp4";
    }
    const std::string annexB = SuffixOfAnnexB(bytes, size);
    return annexB.empty() ? ".bin" : annexB;
}

InputPath::InputPath(const std::string& given, const std::vector<std::string>& accepted,
                     const std::string& formats, uint64_t maxBytes)
    : m_path(given), m_name(given) {
    if (given != "-") {
        return;
    }
    m_name = "standard input";
    std::vector<unsigned char> head;
    std::vector<unsigned char> buffer(1 << 16);
    // The first bytes decide the suffix; the file is created once they are read.
    std::size_t got = 0;
    // A pipe may deliver a few bytes at a time, so reading goes on until 64 are held or the input
    // ends. One read can bring far more, and all of it is kept for the copy.
    while (head.size() < 64 && (got = ReadSome(buffer.data(), buffer.size())) != 0) {
        head.insert(head.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    const std::string suffix = SuffixOfContent(head.data(), head.size());
    if (std::find(accepted.begin(), accepted.end(), suffix) == accepted.end()) {
        throw std::runtime_error(head.empty() ? "standard input: holds nothing, not " + formats
                                              : "standard input: not " + formats +
                                                    " (its first bytes are none of theirs)");
    }
    uint64_t held = 0;
    const auto count = [&](std::size_t size) {
        held += size;
        if (held > maxBytes) {
            throw std::runtime_error("standard input: goes on past " +
                                     Heif::LimitText(&Heif::HeifLimits::maxInputBytes, maxBytes));
        }
    };
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/tessellix-stdin-XXXXXX" + suffix;
    // mkstemps must know how many characters follow the X's: 5 for ".heic". Counting from the last
    // X relies on suffixes having no capital X.
    const int suffixLength = static_cast<int>(pattern.size() - pattern.rfind('X') - 1);
    Files::RemoveTemporariesOnInterrupt();
    int fd = -1;
    {
        // The guard spans both creation and registration, so the file already has its slot when
        // the guard ends. mkstemps writes the final name into `pattern`, which is why m_path is
        // set afterwards.
        const Files::TemporaryCreation creation;
        fd = ::mkstemps(pattern.data(), suffixLength);
        if (fd < 0) {
            throw std::runtime_error("standard input: cannot hold it in a temporary file: " +
                                     std::string(std::strerror(errno)));
        }
        m_slot = Files::RegisterTemporary(pattern);
    }
    m_path = pattern;
    m_spooled = true;
    const auto writeAll = [&](const unsigned char* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = ::write(fd, data + done, size - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                // Saved first, as building the message could change errno.
                const int error = errno;
                throw std::runtime_error("standard input: cannot hold it in " + m_path + ": " +
                                         std::strerror(error));
            }
            done += static_cast<std::size_t>(wrote);
        }
    };
    // Each chunk is counted before it is written, so one that passes the limit never reaches the
    // disk. A constructor that throws gets no destructor call, hence the cleanup in the handler.
    try {
        count(head.size());
        writeAll(head.data(), head.size());
        while ((got = ReadSome(buffer.data(), buffer.size())) != 0) {
            count(got);
            writeAll(buffer.data(), got);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(m_path.c_str());
        Files::ReleaseTemporary(m_slot);
        throw;
    }
    ::close(fd);
}

// Only a spooled copy is removed, never a file the user named. The slot is released after the
// unlink, so the file stays registered for as long as it exists.
InputPath::~InputPath() {
    if (IsStandardInput()) {
        ::unlink(m_path.c_str());
        Files::ReleaseTemporary(m_slot);
    }
}

}  // namespace Tessellix::Tool
