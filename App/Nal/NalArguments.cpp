/*
 * Checks a subcommand's words against its known options and file count, and remembers for each
 * thread which input they named, so that a handler can still name it once the NalArguments object
 * is gone. The constructor clears the old name first and stores a new one only when the count is
 * right, so --help or a wrong count leaves it empty. For "-" it also holds standard input under a
 * path and remembers that path beside the display name.
 */
#include "App/Nal/NalArguments.h"

namespace Tessellix::Nal {
namespace {

thread_local std::string t_currentInput;
thread_local std::string t_currentInputPath;

// Every subcommand reads standard input under the same bound.
std::set<std::string> WithInputLimit(std::set<std::string> valued) {
    valued.insert("--max-input-bytes");
    return valued;
}

}  // namespace

NalArguments::NalArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                           std::size_t positionalCount, const std::string& usage,
                           const std::set<std::string>& valued)
    : m_line(args, WithInputLimit(valued), flags) {
    ForgetCurrentInput();
    if (m_line.WantsHelp()) {
        return;
    }
    const std::size_t given = m_line.Positional().size();
    if (given != positionalCount) {
        throw Tool::UsageError("expected " + std::to_string(positionalCount) + " file argument" +
                               (positionalCount == 1 ? "" : "s") + ", got " + std::to_string(given) +
                               "; usage: tessellix nal " + usage);
    }
    if (given != 0) {
        t_currentInput = m_line.Positional().front();
        if (t_currentInput == "-") {
            // Renamed before the input is held, so that a failure while doing so is already
            // reported against "standard input".
            t_currentInput = "standard input";
            m_input = std::make_unique<Tool::InputPath>(
                "-", std::vector<std::string>{".h264", ".hevc", ".mp4", ".mov", ".mkv"},
                "an H.264 or HEVC stream, MP4, MOV or Matroska file", Tool::MaxInputBytes(m_line));
            t_currentInputPath = m_input->Path();
        }
    }
}

void NalArguments::ForgetCurrentInput() {
    t_currentInput.clear();
    t_currentInputPath.clear();
}

const std::string& NalArguments::CurrentInputPath() {
    return t_currentInputPath;
}

const std::string& NalArguments::CurrentInput() {
    return t_currentInput;
}

}  // namespace Tessellix::Nal
