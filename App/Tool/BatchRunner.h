// Runs one job per input on a number of threads at once. A failing job is reported on standard
// error and the others go on; on a terminal a progress line shows how far the batch is.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Tessellix::Tool {

// `work` throws to report a failure (its what() is shown with the input's name). Returns the
// number of failed inputs.
std::size_t RunBatch(const std::vector<std::string>& inputs, unsigned jobs,
                     const std::function<void(const std::string&)>& work);

}  // namespace Tessellix::Tool
