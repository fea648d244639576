// A fault that ends the process still leaves one line naming the file being worked on, then the
// process dies of the same signal, as it would have without the handler.
#include "App/System/CrashReport.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Test {
namespace {

using System::CrashContext;
using System::ReportCrashes;

void SayCleanedUp() {
    static const char text[] = "cleaned up\n";
    (void)!::write(STDERR_FILENO, text, sizeof(text) - 1);
}

// A real fault, not a signal sent: a read of a page that may not be read.
void ReadAForbiddenPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::printf("%d\n", *static_cast<volatile int*>(page));
}

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!System::CrashReportsAvailable()) {
            GTEST_SKIP() << "a sanitizer's runtime keeps the fatal signals for its own reports";
        }
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(CrashReportTest, EachFatalSignalNamesTheFileRunsTheCleanUpAndEndsTheProcessByIt) {
    struct Case {
        int signal;
        const char* what;
        void (*crash)();
    };
    const Case cases[] = {
        {SIGSEGV, "segmentation fault \\(signal 11\\)", ReadAForbiddenPage},
        {SIGBUS, "bus error \\(signal 7\\)", [] { ::raise(SIGBUS); }},
        {SIGFPE, "arithmetic fault \\(signal 8\\)", [] { ::raise(SIGFPE); }},
        {SIGILL, "illegal instruction \\(signal 4\\)", [] { ::raise(SIGILL); }},
        {SIGABRT, "aborted \\(signal 6\\)", [] { std::abort(); }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ReportCrashes(SayCleanedUp);
                const CrashContext context("holiday/photo.heic");
                c.crash();
            },
            ::testing::KilledBySignal(c.signal),
            "^tessellix: holiday/photo\\.heic: fatal: " + std::string(c.what) +
                "; a fault in tessellix or a library it uses: please report it with the file\ncleaned up\n$")
            << c.what;
    }
}

TEST_F(CrashReportTest, TheInnermostNameOfTheCrashingThreadIsTold) {
    EXPECT_EXIT(
        {
            ReportCrashes(nullptr);
            const CrashContext batch("batch.heic");
            { const CrashContext earlier("done.heic"); }
            const CrashContext inner("inner.heic");
            ReadAForbiddenPage();
        },
        ::testing::KilledBySignal(SIGSEGV), "^tessellix: inner\\.heic: fatal: segmentation fault");
}

// A library's own worker thread is marked with nothing: every file being worked on is named.
TEST_F(CrashReportTest, AThreadMarkedWithNothingNamesEveryFileInTheWorks) {
    EXPECT_EXIT(
        {
            ReportCrashes(nullptr);
            const CrashContext first("a.heic");
            const CrashContext second("b.heic");
            std::thread(ReadAForbiddenPage).join();
        },
        ::testing::KilledBySignal(SIGSEGV), "^tessellix: a\\.heic, b\\.heic: fatal: segmentation fault");
    EXPECT_EXIT(
        {
            ReportCrashes(nullptr);
            std::thread(ReadAForbiddenPage).join();
        },
        ::testing::KilledBySignal(SIGSEGV), "^tessellix: fatal: segmentation fault \\(signal 11\\)");
}

TEST_F(CrashReportTest, ManyFilesAreCountedBeyondTheFirstFew) {
    EXPECT_EXIT(
        {
            ReportCrashes(nullptr);
            std::vector<std::unique_ptr<CrashContext>> contexts;
            for (int i = 1; i <= 6; ++i) {
                contexts.push_back(std::make_unique<CrashContext>(std::to_string(i) + ".heic"));
            }
            std::thread(ReadAForbiddenPage).join();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "^tessellix: 1\\.heic, 2\\.heic, 3\\.heic, 4\\.heic and 2 other files: fatal: segmentation fault");
}

// Without a stack left, the handler runs on its own.
void Recurse(volatile char* previous, std::uint64_t depth) {
    volatile char frame[4096];
    frame[0] = previous == nullptr ? 0 : previous[0];
    if (depth != UINT64_MAX) {
        Recurse(frame, depth + 1);
    }
    // Used after the call, so that the call is no jump that reuses the frame.
    frame[1] = frame[0];
}

TEST_F(CrashReportTest, AStackOverflowOnTheInstallingThreadIsReported) {
    EXPECT_EXIT(
        {
            ReportCrashes(nullptr);
            const CrashContext context("deep.heic");
            Recurse(nullptr, 0);
        },
        ::testing::KilledBySignal(SIGSEGV), "^tessellix: deep\\.heic: fatal: segmentation fault");
}

}  // namespace
}  // namespace Tessellix::Test
