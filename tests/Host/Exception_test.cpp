#include "Host/Exception.h"

#include <string>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/throw_exception.hpp>

namespace Quillo {
namespace {

// Kept out of line so that it has a frame of its own in the stack.
__attribute__((noinline)) std::string StackFromNamedFunction() {
    std::string stack = Exception::GetCallStack();
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return stack;
}

TEST(ExceptionTest, WhatIsTheDescriptionOrAGenericText) {
    Exception plain;
    EXPECT_STREQ(plain.what(), "Quillo::Exception");
    Exception tagged;
    tagged << TagDescription("Not enougth data in packet");
    EXPECT_STREQ(tagged.what(), "Not enougth data in packet");
    const Exception copy(tagged);
    EXPECT_STREQ(copy.what(), "Not enougth data in packet");
}

TEST(ExceptionTest, WhatOutlivesTheThrowAndCatch) {
    const char* text = nullptr;
    boost::exception_ptr captured;
    try {
        Exception e;
        e << TagDescription("kept");
        boost::throw_exception(e);
    } catch (...) {
        captured = boost::current_exception();
    }
    try {
        boost::rethrow_exception(captured);
    } catch (const Exception& e) {
        text = e.what();
        EXPECT_STREQ(text, "kept");
    }
}

// Every build type names the frames; file and line need debug information, which Release and
// MinSizeRel builds leave out (and the basic backend, used without libbacktrace, gives neither).
TEST(ExceptionTest, CallStackNamesFunctionsWithFileAndLine) {
    const std::string stack = StackFromNamedFunction();
    // Frame #0 is the caller of GetCallStack.
    EXPECT_EQ(stack.rfind("#0 ", 0), 0u) << stack;
    EXPECT_NE(stack.find("\n#1 "), std::string::npos) << stack;
    const std::string firstLine = stack.substr(0, stack.find('\n'));
    if (TESSELLIX_CALLSTACK_NAMES) {
        EXPECT_NE(firstLine.find("StackFromNamedFunction"), std::string::npos) << stack;
        EXPECT_NE(stack.find("CallStackNamesFunctionsWithFileAndLine"), std::string::npos) << stack;
    }
    if (TESSELLIX_CALLSTACK_LINES) {
        EXPECT_NE(firstLine.find("Exception_test.cpp:"), std::string::npos) << stack;
    } else {
        EXPECT_NE(firstLine.find(" at ??:0"), std::string::npos) << stack;
    }
}

}  // namespace
}  // namespace Quillo
