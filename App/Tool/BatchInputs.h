// The files of a batch and the output each is written to: folders walked for HEIF files (with
// --recursive), and output names that stay unique when two inputs share a name.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Tool {

struct BatchItem {
    std::string input;
    // Relative to the output folder: the input's name with `suffix`, under the sub-folders of a
    // walked folder; "-2", "-3", ... before the suffix where another input took the name first.
    std::string output;
};

// `inputs` as given: files, and folders when `recursive` (walked in name order for files with a
// HEIF suffix: .heic, .heif, .hif, any case). A folder without `recursive` stays an input, for the
// decode to refuse by name. Throws std::runtime_error for a folder that cannot be read.
std::vector<BatchItem> PlanBatch(const std::vector<std::string>& inputs, bool recursive,
                                 const std::string& suffix);

}  // namespace Tessellix::Tool
