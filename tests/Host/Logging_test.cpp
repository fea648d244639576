#include "Host/Logging.h"

#include <string>

#include <glog/logging.h>
#include <gtest/gtest.h>

namespace Quillo {
namespace {

TEST(LoggingTest, InitialisesOnceAndLogsToStandardError) {
    InitLogging("Logging_test");
    InitLogging(nullptr);  // a second call must not initialise glog again (glog would abort)
    testing::internal::CaptureStderr();
    LOG(ERROR) << "Background reading thread: test line";
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Background reading thread: test line"), std::string::npos) << logged;
}

}  // namespace
}  // namespace Quillo
