/*
 * Checks what a handler can learn from exceptions thrown through the three throwing macros: class,
 * message, call stack, media type and throw location. Small throwing functions supply the
 * failures, and the tests inspect the caught object through what(), boost::get_error_info or
 * Boost's diagnostic text. Two of these functions record their own throw line in a global just
 * before throwing, so the expected line is known only after they have run. The last test captures
 * failures on a worker thread and rethrows them on the test's thread.
 */
#include "Proc/Errors/Exceptions.h"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>

namespace Quillo::Proc {
namespace {

const char kMediaTypeMessage[] = "Media type of input stream is incompatible with video decoder.";
int g_tileThrowLine = 0;
int g_mediaThrowLine = 0;

[[noreturn]] void FailTileDecoding() {
    // The throw must stay directly below this assignment: a line put between them would make the
    // recorded number differ from the one in the exception.
    g_tileThrowLine = __LINE__ + 1;
    QUILLO_THROW(Exception, "The tile decoder gave no picture");
}

[[noreturn]] void FailMediaType() {
    g_mediaThrowLine = __LINE__ + 1;
    QUILLO_THROW_MEDIA(DecoderException, kMediaTypeMessage, MEDIA_TYPE_AUDIO);
}

[[noreturn]] void FailFraming() {
    QUILLO_THROW_LOGIC(std::logic_error, "wrong structure");
}

TEST(ExceptionsTest, TaggedFormCarriesMessageAndCallStack) {
    try {
        FailTileDecoding();
    } catch (const Exception& e) {
        // The lookup returns a pointer into the exception, or null if the tag is absent, hence the
        // assertion before the dereference.
        const std::string* description = boost::get_error_info<TagDescription>(e);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(*description, "The tile decoder gave no picture");
        EXPECT_STREQ(e.what(), "The tile decoder gave no picture");
        const std::string* stack = boost::get_error_info<TagCallStack>(e);
        ASSERT_NE(stack, nullptr);
        // Searching backwards from position 0 can match only at the start, so the result is 0 for
        // a matching prefix and npos otherwise.
        EXPECT_EQ(stack->rfind("#0 ", 0), 0u) << *stack;
        EXPECT_EQ(boost::get_error_info<TagMediaType>(e), nullptr);
        return;
    }
    FAIL() << "not caught as Exception";
}

TEST(ExceptionsTest, DecoderExceptionIsCaughtAsProcExceptionAndException) {
    EXPECT_THROW(FailMediaType(), DecoderException);
    EXPECT_THROW(FailMediaType(), ProcException);
    EXPECT_THROW(FailMediaType(), Exception);
    EXPECT_THROW(FailMediaType(), std::exception);
    EXPECT_THROW(FailMediaType(), boost::exception);
}

TEST(ExceptionsTest, LogicFormAppendsTheCallStackAfterALineFeed) {
    try {
        FailFraming();
    } catch (const std::logic_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("wrong structure\n#0 ", 0), 0u) << text;
        // std::logic_error does not derive from boost::exception, so this cast succeeds only if
        // the thrown object's class derives from both.
        EXPECT_NE(dynamic_cast<const boost::exception*>(&e), nullptr);
        return;
    }
    FAIL() << "not caught as std::logic_error";
}

TEST(ExceptionsTest, InvalidArgumentInLogicForm) {
    try {
        QUILLO_THROW_LOGIC(std::invalid_argument, "bad position");
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bad position\n", 0), 0u);
        return;
    }
    FAIL() << "not caught as std::invalid_argument";
}

TEST(ExceptionsTest, ThrowLocationIsTheCallersFunction) {
    try {
        FailTileDecoding();
    } catch (const boost::exception& e) {
        // The tag's value is itself a C string pointer, so the lookup gives a pointer to a
        // pointer.
        const char* const* function = boost::get_error_info<boost::throw_function>(e);
        const char* const* file = boost::get_error_info<boost::throw_file>(e);
        const int* line = boost::get_error_info<boost::throw_line>(e);
        ASSERT_NE(function, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(line, nullptr);
        EXPECT_NE(std::string(*function).find("FailTileDecoding"), std::string::npos) << *function;
        EXPECT_NE(std::string(*file).find("Exceptions_test.cpp"), std::string::npos) << *file;
        EXPECT_EQ(*line, g_tileThrowLine);
        return;
    }
    FAIL() << "not caught";
}

TEST(ExceptionsTest, DiagnosticInformationListsLocationMessageAndMediaType) {
    try {
        FailMediaType();
    } catch (const DecoderException& e) {
        const std::string text = boost::diagnostic_information(e);
        // With a recorded line of 30, the text searched for is "Exceptions_test.cpp(30)".
        EXPECT_NE(text.find("Exceptions_test.cpp(" + std::to_string(g_mediaThrowLine) + ")"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("FailMediaType"), std::string::npos) << text;
        EXPECT_NE(text.find("Media type of input stream is incompatible with video decoder."),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("TagMediaTypeTag"), std::string::npos) << text;
        // The bracket and the line feed enclose the whole printed value, so neither 12 nor 20
        // would match.
        EXPECT_NE(text.find("] = 2\n"), std::string::npos) << text;
        return;
    }
    FAIL() << "not caught";
}

// What the background reader does: the failure is captured on its thread and handed over.
boost::exception_ptr CaptureOnAnotherThread(void (*fail)()) {
    boost::exception_ptr captured;
    std::thread worker([&captured, fail] {
        try {
            fail();
        } catch (...) {
            // Catching everything matters here, as an exception leaving the thread's function
            // would end the process. If nothing is thrown, the pointer stays empty and the
            // caller's assertion fails.
            captured = boost::current_exception();
        }
    });
    // The join must come before the return: the worker writes to a local variable by reference.
    worker.join();
    return captured;
}

TEST(ExceptionsTest, CapturedOnOneThreadRethrownOnAnotherKeepsClassAndTags) {
    const boost::exception_ptr captured = CaptureOnAnotherThread(FailMediaType);
    ASSERT_TRUE(captured);
    const boost::exception_ptr logicCaptured = CaptureOnAnotherThread(FailFraming);
    ASSERT_TRUE(logicCaptured);

    try {
        boost::rethrow_exception(captured);
    } catch (const DecoderException& e) {
        const std::string* description = boost::get_error_info<TagDescription>(e);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(*description, kMediaTypeMessage);
        const MediaType* type = boost::get_error_info<TagMediaType>(e);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(*type, MEDIA_TYPE_AUDIO);
        EXPECT_NE(boost::get_error_info<TagCallStack>(e), nullptr);
        EXPECT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
    } catch (...) {
        // Reached if the capture or rethrow replaced the original class with another one.
        FAIL() << "the class was lost: " << boost::current_exception_diagnostic_information();
    }

    try {
        boost::rethrow_exception(logicCaptured);
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("wrong structure\n", 0), 0u);
    } catch (...) {
        FAIL() << "the class was lost";
    }
}

}  // namespace
}  // namespace Quillo::Proc
