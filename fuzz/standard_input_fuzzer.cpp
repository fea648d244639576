// Standard input as "-" names it: its first bytes sniffed for a format's suffix, and all of it held
// in a temporary file under the byte limit. The file must hold exactly the bytes given and carry the
// suffix their first bytes name; an input of no accepted format, or longer than the limit, must be
// refused. The last byte picks whether the limit is the input's size or one byte short of it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Tool/StandardInput.h"
#include "fuzz/FuzzSupport.h"

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "standard input: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace Tool = Tessellix::Tool;
    static const Tessellix::Fuzz::ScratchFile input("stdin.bin");
    static const std::vector<std::string> accepted = {".png", ".jpg", ".y4m",  ".mkv", ".heic",
                                                      ".mov", ".mp4", ".h264", ".hevc"};
    const int fd = ::open(input.Write(data, size).c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
        Finding("cannot be given the input");
    }
    ::close(fd);
    // A file gives its first 64 KiB in one read: that is what the suffix is chosen from.
    const std::string suffix = Tool::SuffixOfContent(data, std::min<std::size_t>(size, 1 << 16));
    const bool known = suffix != ".bin";
    const uint64_t limit = size != 0 && (data[size - 1] & 1) != 0 ? size - 1 : size;
    try {
        const Tool::InputPath held("-", accepted, "a known format", limit);
        if (!known || size > limit) {
            Finding("was taken where it should be refused");
        }
        const std::string& path = held.Path();
        if (path.size() < suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            Finding("was held under another suffix than its first bytes name");
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (bytes != std::vector<uint8_t>(data, data + size)) {
            Finding("was held as other bytes than were given");
        }
    } catch (const std::runtime_error&) {
        if (known && size <= limit) {
            Finding("was refused though known and within the limit");
        }
    }
    return 0;
}
