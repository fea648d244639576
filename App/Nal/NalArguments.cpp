#include "App/Nal/NalArguments.h"

#include <algorithm>

#include "App/Nal/NalError.h"

namespace Tessellix::Nal {

NalArguments::NalArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                           std::size_t positionalCount, const std::string& usage) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        m_help = true;
        return;
    }
    for (const std::string& arg : args) {
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            if (flags.count(arg) == 0) {
                throw NalError("unknown option " + arg + "\nusage: " + usage);
            }
            m_flags.insert(arg);
        } else {
            m_positional.push_back(arg);
        }
    }
    if (m_positional.size() != positionalCount) {
        throw NalError("expected " + std::to_string(positionalCount) + " file argument" +
                       (positionalCount == 1 ? "" : "s") + ", got " + std::to_string(m_positional.size()) +
                       "\nusage: " + usage);
    }
}

}  // namespace Tessellix::Nal
