// The small option reader that the tool's commands share: "--name value" and "--flag" words
// mixed with positional words, every value checked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessellix::Tool {

// A command line that the user got wrong; the message is shown with a pointer to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // `valued` options take the next word as their value; `flags` take none. Throws UsageError for
    // an unknown option or a missing value.
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valued,
                const std::set<std::string>& flags);

    bool Has(const std::string& option) const { return m_values.count(option) != 0; }
    std::string Value(const std::string& option, const std::string& fallback) const;
    // An integer within [low, high]; throws UsageError otherwise.
    uint64_t Number(const std::string& option, uint64_t fallback, uint64_t low, uint64_t high) const;
    const std::vector<std::string>& Positional() const { return m_positional; }

private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

}  // namespace Tessellix::Tool
