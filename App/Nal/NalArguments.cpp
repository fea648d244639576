#include "App/Nal/NalArguments.h"

namespace Tessellix::Nal {
namespace {

thread_local std::string t_currentInput;

}  // namespace

NalArguments::NalArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                           std::size_t positionalCount, const std::string& usage,
                           const std::set<std::string>& valued)
    : m_line(args, valued, flags) {
    t_currentInput.clear();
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
    }
}

const std::string& NalArguments::CurrentInput() {
    return t_currentInput;
}

}  // namespace Tessellix::Nal
