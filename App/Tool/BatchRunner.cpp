/*
 * Spreads the inputs over worker threads that share one atomic counter, each taking the next index
 * when its job ends. Every job's outcome goes to a single Reporter, whose mutex guards both the
 * counts and the terminal. RunBatch works on the calling thread too, and reads the final counts
 * only after the block holding the threads has closed.
 */
#include "App/Tool/BatchRunner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "App/System/CrashReport.h"
#include "App/System/Failure.h"
#include "App/System/QuotedName.h"
#include "App/System/WorkerThreads.h"
#include "App/Tool/CommandRunner.h"

namespace Tessellix::Tool {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and not "0:60". 3725 seconds give
// "1:02:05". Expects a value that is not negative.
std::string Duration(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

// Everything the workers print goes through here, so that a line never lands inside the
// progress line.
class Reporter {
public:
    // The progress line needs a terminal, so output sent to a file holds no control codes.
    Reporter(std::size_t total, bool quiet)
        : m_total(total), m_quiet(quiet), m_progress(!quiet && ::isatty(STDERR_FILENO) == 1) {}

    void Line(const std::string& text, bool isError) {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_quiet && !isError) {
            return;
        }
        ClearProgress();
        std::fprintf(stderr, "%s\n", text.c_str());
        DrawProgress();
    }

    // Called once per input. A failure outweighs `kept` and is printed even when the batch is
    // quiet.
    void Finished(bool kept, const std::string& failure) {
        const std::lock_guard<std::mutex> lock(m_lock);
        ClearProgress();
        if (!failure.empty()) {
            ++m_summary.failed;
            std::fprintf(stderr, "tessellix: %s\n", failure.c_str());
        } else if (kept) {
            ++m_summary.kept;
        } else {
            ++m_summary.done;
        }
        DrawProgress();
    }

    BatchSummary End() {
        const std::lock_guard<std::mutex> lock(m_lock);
        ClearProgress();
        return m_summary;
    }

private:
    // The caller holds m_lock. The sequence returns to the start of the line and erases to its
    // end, so a shorter text leaves no remains.
    void ClearProgress() {
        if (m_progress) {
            std::fputs("\r\033[K", stderr);
        }
    }

    // Needs m_lock held, as it reads the counts. Kept and failed jobs count towards the rate as
    // well: 20 of 100 after 10 seconds show 2.0 files/s and, from 80 / 2, "0:40 left".
    void DrawProgress() {
        if (!m_progress) {
            return;
        }
        const std::size_t finished = m_summary.done + m_summary.kept + m_summary.failed;
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double rate = elapsed > 0 ? static_cast<double>(finished) / elapsed : 0;
        std::string line = "[" + std::to_string(finished) + "/" + std::to_string(m_total) + "]";
        char figures[64];
        std::snprintf(figures, sizeof figures, " %.1f files/s", rate);
        line += figures;
        // Before the first job ends the rate is 0, and dividing by it would give Duration an
        // infinite value.
        if (rate > 0 && finished < m_total) {
            line += ", " + Duration(static_cast<double>(m_total - finished) / rate) + " left";
        }
        if (m_summary.failed != 0) {
            line += ", " + std::to_string(m_summary.failed) + " failed";
        }
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    const std::size_t m_total;
    const bool m_quiet;
    const bool m_progress;
    const Clock::time_point m_start = Clock::now();
    std::mutex m_lock;
    BatchSummary m_summary;
};

}  // namespace

std::string SummaryText(const BatchSummary& summary, const std::string& verb) {
    std::string text = std::to_string(summary.done) + " " + verb;
    // Kept jobs are named only when there are some, while the failed count is there even at 0: "5
    // decoded, 0 failed".
    if (summary.kept != 0) {
        text += ", " + std::to_string(summary.kept) + " kept";
    }
    return text + ", " + std::to_string(summary.failed) + " failed";
}

// `work` is called from several threads at once, so whatever it shares between jobs needs its own
// locking.
BatchSummary RunBatch(const std::vector<std::string>& inputs, const BatchOptions& options,
                      const std::function<void(BatchJob&)>& work) {
    Reporter reporter(inputs.size(), options.quiet);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // The atomic increment hands out each index once. A worker that draws an index past the
        // end stops, so slow jobs do not hold up the inputs behind them.
        for (std::size_t index = next++; index < inputs.size(); index = next++) {
            BatchJob job{inputs[index], [&](const std::string& text) { reporter.Line(text, false); }};
            // Its output is written outside the reader's calls: a crash there names the input too.
            const System::CrashContext crashContext(
                System::QuotedName(job.input == "-" ? "standard input" : job.input));
            // Left empty unless `work` throws; Finished takes an empty text for success.
            std::string failure;
            try {
                work(job);
            } catch (const std::exception& error) {
                failure = System::FailureLine(error);
            }
            reporter.Finished(job.kept, failure);
        }
    };
    // No more threads than inputs: 8 jobs for 3 files give 3. The outer max covers 0 jobs and an
    // empty batch, where the one worker finds nothing to do.
    const unsigned count =
        std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(inputs.size())));
    {
        // Fewer jobs at once when the system lets fewer threads start; this thread is one of them.
        System::WorkerThreads threads;
        // Starts at 1 because the calling thread is the first worker: a count of 4 starts three
        // more. The worker refers to `reporter` and `next`, which is why both are declared outside
        // this block.
        for (unsigned i = 1; i < count && threads.Start(worker); ++i) {
        }
        worker();
    }
    const BatchSummary summary = reporter.End();
    if (!options.quiet) {
        std::fprintf(stderr, "%s\n", SummaryText(summary, options.verb).c_str());
    }
    return summary;
}

}  // namespace Tessellix::Tool
