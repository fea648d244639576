/*
 * Presents the reader's table of limits as command options: each row supplies a name, range and
 * help text, and a member pointer to the HeifLimits field it sets, so names, parsing and help all
 * follow the table.
 */
#include "App/Tool/LimitOptions.h"

#include <algorithm>

namespace Tessellix::Tool {

std::set<std::string> LimitOptionNames(bool decoding) {
    std::set<std::string> names;
    for (const Heif::HeifLimitOption& option : Heif::HeifLimitOptions()) {
        if (decoding || !option.decodingOnly) {
            names.insert(option.option);
        }
    }
    return names;
}

Heif::HeifLimits ReadLimitOptions(const CommandLine& line) {
    Heif::HeifLimits limits;
    for (const Heif::HeifLimitOption& option : Heif::HeifLimitOptions()) {
        // The field still holds its default here and is passed as the fallback.
        limits.*option.field = line.Number(option.option, limits.*option.field, option.low, option.high);
    }
    return limits;
}

std::string LimitOptionsHelp(bool decoding) {
    const Heif::HeifLimits defaults;
    std::string help = "\nLimits (a file that needs more is refused before it is decoded):\n";
    for (const Heif::HeifLimitOption& option : Heif::HeifLimitOptions()) {
        if (!decoding && option.decodingOnly) {
            continue;
        }
        std::string name = std::string("  ") + option.option + " N";
        // Pads to column 26, but always by at least one space, so a 30-character name becomes 31
        // and never touches its help.
        name.resize(std::max<std::size_t>(name.size() + 1, 26), ' ');
        help += name + option.help + " (default " + std::to_string(defaults.*option.field) + ")\n";
    }
    return help;
}

}  // namespace Tessellix::Tool
