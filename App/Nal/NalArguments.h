// The words of a nal subcommand: known flags and positional arguments.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace Tessellix::Nal {

class NalArguments {
public:
    // Throws NalError for an option that is not in `flags` or a positional count other than
    // `positionalCount`; "--help" is always accepted and then nothing else is checked.
    NalArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                 std::size_t positionalCount, const std::string& usage);

    bool WantsHelp() const { return m_help; }
    bool Has(const std::string& flag) const { return m_flags.count(flag) != 0; }
    const std::string& Positional(std::size_t index) const { return m_positional.at(index); }

private:
    bool m_help = false;
    std::set<std::string> m_flags;
    std::vector<std::string> m_positional;
};

}  // namespace Tessellix::Nal
