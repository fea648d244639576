/*
 * Finds a property in the text of an XMP packet by plain string search and turns it into numbers
 * where asked. XmpProperty looks up the prefix bound to the namespace, scans for prefix:name, and
 * returns the raw text of the first usable element or attribute. XmpNumber and XmpNumbers both
 * build on it: an absent property stays nullopt, while text that is present but does not parse
 * throws GainMapError. Nothing is kept between calls, so each lookup searches the packet from its
 * start.
 */
#include "App/GainMap/XmpProperty.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "App/GainMap/GainMapMetadata.h"

namespace Tessellix::GainMap {
namespace {

// The cast matters because isalnum is undefined for a negative char, which UTF-8 bytes can be. ':'
// is left out, so walking back over a prefix stops at the colon of "xmlns:".
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

// The prefix the packet binds to `namespaceUri` (xmlns:PREFIX="URI" or with single quotes).
std::optional<std::string> PrefixOf(const std::string& xmp, const std::string& namespaceUri) {
    for (const char quote : {'"', '\''}) {
        // The closing quote is part of the search text, so a namespace that merely begins with
        // this URI does not match.
        const std::string bound = "=" + std::string(1, quote) + namespaceUri + quote;
        for (std::size_t at = xmp.find(bound); at != std::string::npos; at = xmp.find(bound, at + 1)) {
            std::size_t start = at;
            while (start > 0 && IsNameCharacter(xmp[start - 1])) {
                --start;
            }
            const std::string prefix = xmp.substr(start, at - start);
            // For xmlns:hdrgm="URI" the match sits at '=', the walk back yields "hdrgm", and the
            // six characters before it are "xmlns:". Testing start >= 6 first keeps the
            // subtraction from wrapping. A default xmlns="URI" fails here, as it binds no prefix.
            if (start >= 6 && xmp.compare(start - 6, 6, "xmlns:") == 0 && !prefix.empty()) {
                return prefix;
            }
        }
    }
    return std::nullopt;
}

// Whether `qualified` starts at `at` as a whole name (not the tail or head of a longer one).
bool NameAt(const std::string& xmp, std::size_t at, const std::string& qualified) {
    return (at == 0 || !IsNameCharacter(xmp[at - 1])) && at + qualified.size() < xmp.size() &&
           !IsNameCharacter(xmp[at + qualified.size()]) && xmp[at + qualified.size()] != ':';
}

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) {
        --end;
    }
    return text.substr(begin, end - begin);
}

double ParseNumber(const std::string& text, const std::string& name) {
    const std::string trimmed = Trimmed(text);
    std::istringstream in(trimmed);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // Requiring eof rejects trailing text such as "2.3x", which the extraction alone would accept
    // as 2.3. This is why the text is trimmed first: a blank at the end would stop the stream
    // short of eof.
    if (trimmed.empty() || in.fail() || !in.eof() || !std::isfinite(value)) {
        throw GainMapError("XMP property " + name + " is not a number: '" + trimmed.substr(0, 40) + "'");
    }
    return value;
}

}  // namespace

std::optional<std::string> XmpProperty(const std::string& xmp, const std::string& namespaceUri,
                                       const std::string& name) {
    const std::optional<std::string> prefix = PrefixOf(xmp, namespaceUri);
    if (!prefix) {
        return std::nullopt;
    }
    const std::string qualified = *prefix + ":" + name;
    for (std::size_t at = xmp.find(qualified); at != std::string::npos; at = xmp.find(qualified, at + 1)) {
        if (!NameAt(xmp, at, qualified)) {
            continue;
        }
        std::size_t next = at + qualified.size();
        if (at > 0 && xmp[at - 1] == '<') {
            // An element: its text up to the closing tag.
            const std::size_t open = xmp.find('>', next);
            // A self-closing element has no text, so the search goes on to a later occurrence.
            if (open == std::string::npos || xmp[open - 1] == '/') {
                continue;
            }
            const std::size_t close = xmp.find("</" + qualified, open);
            if (close == std::string::npos) {
                return std::nullopt;
            }
            return xmp.substr(open + 1, close - open - 1);
        }
        while (next < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[next])) != 0) {
            ++next;
        }
        // A closing tag or a mention in running text has no '=' after the name and is passed over
        // here.
        if (next >= xmp.size() || xmp[next] != '=') {
            continue;
        }
        ++next;
        while (next < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[next])) != 0) {
            ++next;
        }
        if (next >= xmp.size() || (xmp[next] != '"' && xmp[next] != '\'')) {
            continue;
        }
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside.
        const std::size_t end = xmp.find(xmp[next], next + 1);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        return xmp.substr(next + 1, end - next - 1);
    }
    return std::nullopt;
}

std::optional<double> XmpNumber(const std::string& xmp, const std::string& namespaceUri,
                                const std::string& name) {
    const std::optional<std::string> text = XmpProperty(xmp, namespaceUri, name);
    if (!text) {
        return std::nullopt;
    }
    return ParseNumber(*text, name);
}

std::optional<std::vector<double>> XmpNumbers(const std::string& xmp, const std::string& namespaceUri,
                                              const std::string& name) {
    const std::optional<std::string> text = XmpProperty(xmp, namespaceUri, name);
    if (!text) {
        return std::nullopt;
    }
    if (text->find("<rdf:li") == std::string::npos) {
        return std::vector<double>{ParseNumber(*text, name)};
    }
    std::vector<double> values;
    for (std::size_t at = text->find("<rdf:li"); at != std::string::npos;
         at = text->find("<rdf:li", at + 1)) {
        const std::size_t open = text->find('>', at);
        const std::size_t close = text->find("</rdf:li>", at);
        // If an opening tag lacks its '>', the one found belongs to a later tag and lies past
        // `close`; the length below would then wrap around.
        if (open == std::string::npos || close == std::string::npos || close < open) {
            throw GainMapError("XMP property " + name + " has a broken list");
        }
        values.push_back(ParseNumber(text->substr(open + 1, close - open - 1), name));
        // Lists of one to three values are accepted, and the fourth item throws as soon as it is
        // parsed.
        if (values.size() > 3) {
            throw GainMapError("XMP property " + name + " has more than three values");
        }
    }
    return values;
}

}  // namespace Tessellix::GainMap
