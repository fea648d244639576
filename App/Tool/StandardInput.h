// "-" as an input: standard input copied into a temporary file, so that every reader (which maps,
// seeks or probes its file) takes it like any other. The file's suffix is chosen from its first
// bytes, for the readers that go by suffix.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Tool {

class InputPath {
public:
    // For "-", reads all of standard input; throws std::runtime_error when it cannot be held.
    explicit InputPath(const std::string& given);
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

// The suffix (".png", ".heic", ...) of the format that `bytes` begin with; ".bin" when unknown.
std::string SuffixOfContent(const unsigned char* bytes, std::size_t size);

}  // namespace Tessellix::Tool
