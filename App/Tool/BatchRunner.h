// Runs one job per input on a number of threads at once. A failing job is reported on standard
// error and the others go on; on a terminal a progress line shows how far the batch is (done and
// total, files per second, time left), and a summary ends the batch.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Tessellix::Tool {

struct BatchOptions {
    unsigned jobs = 1;
    // Only failures are printed: no progress, no notes, no summary.
    bool quiet = false;
    // The past tense of the job, for the summary: "123 decoded, 2 failed".
    std::string verb = "done";
};

struct BatchSummary {
    std::size_t done = 0;
    // Jobs that left an existing output as it was (--no-clobber).
    std::size_t kept = 0;
    std::size_t failed = 0;
};

// What a job tells the runner: a note prints a line of its own (above the progress line).
struct BatchJob {
    const std::string& input;
    // Prints `text` as one line on standard error, unless the batch is quiet.
    std::function<void(const std::string& text)> note;
    // Counts the job as kept rather than done.
    bool kept = false;
};

// `work` throws to report a failure (its first line is shown, prefixed with "tessellix: ").
BatchSummary RunBatch(const std::vector<std::string>& inputs, const BatchOptions& options,
                      const std::function<void(BatchJob&)>& work);

// "123 decoded, 1 kept, 2 failed".
std::string SummaryText(const BatchSummary& summary, const std::string& verb);

}  // namespace Tessellix::Tool
