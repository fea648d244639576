#include "App/Tool/CommandLine.h"

namespace Tessellix::Tool {

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.size() < 2 || word[0] != '-' || word == "-") {
            m_positional.push_back(word);
        } else if (flags.count(word) != 0) {
            m_values[word] = "";
        } else if (valued.count(word) != 0) {
            if (i + 1 == args.size()) {
                throw UsageError("option " + word + " needs a value");
            }
            m_values[word] = args[++i];
        } else {
            throw UsageError("unknown option " + word);
        }
    }
}

std::string CommandLine::Value(const std::string& option, const std::string& fallback) const {
    const auto found = m_values.find(option);
    return found == m_values.end() ? fallback : found->second;
}

uint64_t CommandLine::Number(const std::string& option, uint64_t fallback, uint64_t low,
                             uint64_t high) const {
    const auto found = m_values.find(option);
    if (found == m_values.end()) {
        return fallback;
    }
    const std::string& text = found->second;
    uint64_t value = 0;
    bool valid = !text.empty() && text.size() <= 19;
    for (const char c : text) {
        valid = valid && c >= '0' && c <= '9';
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!valid || value < low || value > high) {
        throw UsageError("option " + option + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

}  // namespace Tessellix::Tool
