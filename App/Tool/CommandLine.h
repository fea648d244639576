// The one option reader that every command of the tool shares. Rules, the same everywhere:
//   --name value and --name=value for valued options, --flag for flags (a flag takes no "=value");
//   short forms (-o DIR, -oDIR, -j4, -qn) for the options of the table in CommandLine.cpp, where
//   the command takes the long option;
//   "--" ends the options: every word after it is positional, even one that starts with '-';
//   "-" alone is a positional word (standard input or output);
//   --help (-h) and --verbose (-v) are taken by every command; with --help the rest of the line
//   is not checked, so that "tessellix decode --help" always works.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Tool/ExitStatusHelp.h"

namespace Tessellix::Tool {

// A command line that the user got wrong; the message is shown with a pointer to --help and the
// command exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tool's exit statuses.
constexpr int kExitSuccess = 0;
// An input could not be read, decoded or written (in a batch: at least one).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// 128 + the signal's number, as shells report a process ended by it.
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;

// The decimal digits of `text` as a number within [low, high]; throws UsageError naming `option`
// ("option --jobs takes a number from 1 to 4096, not 'x'", `alternative` after the range) otherwise.
uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t low, uint64_t high,
                     const std::string& alternative = "");

class CommandLine {
public:
    // `valued` options take a value (the next word, or the text after '='); `flags` take none.
    // Both are given by their long names ("--jobs"). Throws UsageError for an unknown option, a
    // missing value or a value given to a flag, unless --help is on the line.
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valued,
                const std::set<std::string>& flags);

    bool Has(const std::string& option) const { return m_values.count(option) != 0; }
    std::string Value(const std::string& option, const std::string& fallback) const;
    // An integer within [low, high]; throws UsageError otherwise.
    uint64_t Number(const std::string& option, uint64_t fallback, uint64_t low, uint64_t high) const;
    const std::vector<std::string>& Positional() const { return m_positional; }

    bool WantsHelp() const { return Has("--help"); }
    // --verbose on the line, or TESSELLIX_VERBOSE set to anything but "" or "0".
    bool Verbose() const;

private:
    void TakeLong(const std::string& word, const std::vector<std::string>& args, std::size_t& i,
                  const std::set<std::string>& valued, const std::set<std::string>& flags);
    void TakeShort(const std::string& word, const std::vector<std::string>& args, std::size_t& i,
                   const std::set<std::string>& valued, const std::set<std::string>& flags);
    void Fail(const std::string& message);

    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
    std::string m_firstError;
};

// TESSELLIX_VERBOSE set to anything but "" or "0": call stacks and library logs for every command,
// also where the command line itself could not be read.
bool VerboseFromEnvironment();

}  // namespace Tessellix::Tool
