/*
 * Turns a name into shell text by cutting it into alternating runs of control and other bytes and
 * quoting each run in its own style; a name without control bytes skips all this.
 */
#include "App/System/QuotedName.h"

#include <cstdio>

namespace Tessellix::System {
namespace {

bool IsControl(char c) {
    // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would pass for
    // control characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string Escaped(char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    char octal[8];
    // Padded to three octal digits: ESC gives \033, the byte 0x01 gives \001.
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return octal;
}

}  // namespace

bool NeedsQuoting(const std::string& name) {
    for (const char c : name) {
        if (IsControl(c)) {
            return true;
        }
    }
    return false;
}

std::string QuotedName(const std::string& name) {
    if (!NeedsQuoting(name)) {
        return name;
    }
    std::string quoted;
    // Each pass takes a whole run, at least one byte, so the loop ends: a, line feed, b gives
    // 'a'$'\n''b'.
    for (std::size_t at = 0; at < name.size();) {
        std::size_t end = at;
        if (IsControl(name[at])) {
            quoted += "$'";
            for (; end < name.size() && IsControl(name[end]); ++end) {
                quoted += Escaped(name[end]);
            }
            quoted += "'";
        } else {
            quoted += "'";
            for (; end < name.size() && !IsControl(name[end]); ++end) {
                // A quote cannot stand inside single quotes: it closes them, stands escaped, reopens.
                quoted += name[end] == '\'' ? std::string("'\\''") : std::string(1, name[end]);
            }
            quoted += "'";
        }
        at = end;
    }
    return quoted;
}

}  // namespace Tessellix::System
