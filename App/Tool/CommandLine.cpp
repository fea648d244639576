/*
 * Sorts the words of a command line into options and positional arguments, then answers questions
 * about them. The constructor passes each option word to TakeLong or TakeShort, and both store it
 * under its long name, so the lookups need not know which form was typed. Flags are stored with an
 * empty value. Errors are collected rather than thrown at once, and the first is raised after the
 * last word.
 */
#include "App/Tool/CommandLine.h"

#include <cstdlib>

namespace Tessellix::Tool {
namespace {

// The short forms. One letter means one thing in every command; a command that does not take the
// long option does not take its short form either.
const std::map<char, std::string>& ShortForms() {
    // Built on the first call and shared from then on, so it does not depend on the order in which
    // globals are set up.
    static const std::map<char, std::string> forms = {
        {'f', "--format"},     {'h', "--help"},       {'j', "--jobs"},
        {'n', "--no-clobber"}, {'o', "--output-dir"}, {'q', "--quiet"},
        {'r', "--recursive"},  {'s', "--size"},       {'v', "--verbose"},
    };
    return forms;
}

// Taken by every command.
const std::set<std::string> kCommonFlags = {"--help", "--verbose"};

}  // namespace

bool VerboseFromEnvironment() {
    const char* value = std::getenv("TESSELLIX_VERBOSE");
    // Unset, empty and "0" mean off; other text turns it on, even "false".
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& givenFlags) {
    std::set<std::string> flags = givenFlags;
    flags.insert(kCommonFlags.begin(), kCommonFlags.end());
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" is too short to be an option and stays positional. After "--" the first test
        // takes all words, including a second "--".
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            m_positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word[1] == '-') {
            // `i` is passed by reference: an option that takes the next word as its value moves it
            // on, so the loop does not read that word again.
            TakeLong(word, args, i, valued, flags);
        } else {
            TakeShort(word, args, i, valued, flags);
        }
    }
    // Checked after the whole line, so that a request for help placed behind a wrong option still
    // counts.
    if (!m_firstError.empty() && !WantsHelp()) {
        throw UsageError(m_firstError);
    }
}

void CommandLine::Fail(const std::string& message) {
    // Later errors are dropped, as they may only follow from the first.
    if (m_firstError.empty()) {
        m_firstError = message;
    }
}

void CommandLine::TakeLong(const std::string& word, const std::vector<std::string>& args, std::size_t& i,
                           const std::set<std::string>& valued, const std::set<std::string>& flags) {
    // Without '=' the position is npos and the name is the whole word. The split is at the first
    // '=', so "--size=a=b" has the value "a=b" and "--size=" an empty one.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    if (flags.count(name) != 0) {
        if (equals != std::string::npos) {
            Fail("option " + name + " takes no value");
            return;
        }
        m_values[name] = "";
    } else if (valued.count(name) != 0) {
        if (equals != std::string::npos) {
            m_values[name] = word.substr(equals + 1);
        } else if (i + 1 == args.size()) {
            Fail("option " + name + " needs a value");
        } else {
            // The next word is taken whatever it looks like, even with a leading dash. A repeated
            // option keeps its last value.
            m_values[name] = args[++i];
        }
    } else {
        Fail("unknown option " + name);
    }
}

void CommandLine::TakeShort(const std::string& word, const std::vector<std::string>& args, std::size_t& i,
                            const std::set<std::string>& valued, const std::set<std::string>& flags) {
    // -abc is -a -b -c; a valued letter takes the rest of the word, or the next word, as its value.
    for (std::size_t at = 1; at < word.size(); ++at) {
        const auto form = ShortForms().find(word[at]);
        const std::string letter = std::string("-") + word[at];
        if (form == ShortForms().end()) {
            Fail("unknown option " + letter);
            return;
        }
        const std::string& name = form->second;
        if (flags.count(name) != 0) {
            m_values[name] = "";
        } else if (valued.count(name) != 0) {
            // In "-qj4", q is a flag and the loop goes on to j, whose value is the rest, "4".
            // "-f=" gives an empty value, as substr may start at the very end.
            if (at + 1 < word.size()) {
                // -fpng and -f=png alike.
                m_values[name] = word.substr(word[at + 1] == '=' ? at + 2 : at + 1);
            } else if (i + 1 == args.size()) {
                Fail("option " + letter + " (" + name + ") needs a value");
            } else {
                m_values[name] = args[++i];
            }
            // The rest of the word, if any, was the value and must not be read as more letters.
            return;
        } else {
            Fail("unknown option " + letter);
            return;
        }
    }
}

bool CommandLine::Verbose() const {
    return Has("--verbose") || VerboseFromEnvironment();
}

std::string CommandLine::Value(const std::string& option, const std::string& fallback) const {
    const auto found = m_values.find(option);
    // The fallback is for an option that is absent; one given with an empty value returns the
    // empty text.
    return found == m_values.end() ? fallback : found->second;
}

uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t low, uint64_t high,
                     const std::string& alternative) {
    uint64_t value = 0;
    // Nineteen digits always fit in 64 bits. Longer text may wrap the sum below, but `valid` is
    // already false by then.
    bool valid = !text.empty() && text.size() <= 19;
    for (const char c : text) {
        // Digits only, so signs and spaces are refused, while "042" reads as 42.
        valid = valid && c >= '0' && c <= '9';
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!valid || value < low || value > high) {
        throw UsageError("option " + option + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + alternative + ", not '" + text + "'");
    }
    return value;
}

uint64_t CommandLine::Number(const std::string& option, uint64_t fallback, uint64_t low,
                             uint64_t high) const {
    const auto found = m_values.find(option);
    // The fallback is returned without a range check, so a caller may pass one outside `low` to
    // `high` to mean "not given".
    return found == m_values.end() ? fallback : ParseNumber(option, found->second, low, high);
}

}  // namespace Tessellix::Tool
