// "-" as an input: standard input copied into a temporary file, so that every reader (which maps,
// seeks or probes its file) takes it like any other. The file's suffix is chosen from its first
// bytes, for the readers that go by suffix. The first bytes also decide whether the input can be
// read at all: anything the command cannot read is refused at once, and the copy is bounded, so
// that an endless pipe (cat /dev/zero) never fills the temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Tool/CommandLine.h"

namespace Tessellix::Tool {

class InputPath {
public:
    // For "-", reads all of standard input; throws std::runtime_error naming "standard input" when
    // its first bytes are of no format in `accepted` (suffixes of SuffixOfContent; `formats` names
    // them for the message: "a PNG, JPEG or Y4M picture"), when it goes on past `maxBytes`, or when
    // it cannot be held.
    InputPath(const std::string& given, const std::vector<std::string>& accepted, const std::string& formats,
              uint64_t maxBytes);
    ~InputPath();
    InputPath(const InputPath&) = delete;
    InputPath& operator=(const InputPath&) = delete;

    // What the readers open.
    const std::string& Path() const { return m_path; }
    // What messages call it: the path given, or "standard input".
    const std::string& Name() const { return m_name; }
    bool IsStandardInput() const { return m_spooled; }

private:
    std::string m_path;
    std::string m_name;
    bool m_spooled = false;
    int m_slot = -1;
};

// --max-input-bytes of `line` (the reader's limit table gives its default and range), for the
// commands that read standard input through InputPath.
uint64_t MaxInputBytes(const CommandLine& line);
// Its default, for help texts.
uint64_t DefaultMaxInputBytes();

// The suffix (".png", ".heic", ...) of the format that `bytes` begin with; ".bin" when unknown.
std::string SuffixOfContent(const unsigned char* bytes, std::size_t size);

}  // namespace Tessellix::Tool
