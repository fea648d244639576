// The words of a nal subcommand, read by the tool's shared option layer (App/Tool/CommandLine.h):
// known flags and valued options, and a fixed number of positional arguments.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "App/Tool/CommandLine.h"
#include "App/Tool/StandardInput.h"

namespace Tessellix::Nal {

class NalArguments {
public:
    // Throws Tool::UsageError for an option that is not in `flags` (or `valued`) or a positional
    // count other than `positionalCount`; with --help nothing else is checked. A first positional
    // "-" (the input) is standard input, held in a temporary file whose path Positional(0) gives.
    NalArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                 std::size_t positionalCount, const std::string& usage,
                 const std::set<std::string>& valued = {});

    bool WantsHelp() const { return m_line.WantsHelp(); }
    bool Has(const std::string& flag) const { return m_line.Has(flag); }
    const std::string& Positional(std::size_t index) const {
        return index == 0 && m_input ? m_input->Path() : m_line.Positional().at(index);
    }
    const Tool::CommandLine& Line() const { return m_line; }

    // The input of the subcommand that this thread last read the arguments of: failures are
    // reported against its name ("standard input" for "-"), which replaces the path it was read
    // under (CurrentInputPath) in their text.
    static const std::string& CurrentInput();
    static const std::string& CurrentInputPath();
    // Forgets it, before a subcommand runs.
    static void ForgetCurrentInput();

private:
    Tool::CommandLine m_line;
    std::unique_ptr<Tool::InputPath> m_input;
};

}  // namespace Tessellix::Nal
