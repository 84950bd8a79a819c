/*
 * Checks what the engine's error helpers throw, what they log, and the texts and base types of its
 * exceptions, along with message extraction and string formatting. Tests on the fixture read the
 * log through a capture; one test installs its own logger instead and has to put back the shared
 * logger and log level it replaced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/Logging.h"
#include "Src/Common/ThrowException.h"
#include "Src/Common/StringFormat.h"
#include "testing/engine/LogCapture.h"

namespace {

// Engine log lines with their usual prefix, for the life of each test.
class CapturingLog : public ::testing::Test {
protected:
    // A fresh fixture is built for each test, so line counts start from zero.
    BV::Testing::LogCapture log{BV::Testing::LogCapture::KEEP_MASK, BV::Testing::LogCapture::Decoration::Engine};
};

TEST_F(CapturingLog, FailLogsAndThrows) {
    try {
        BV::fail("x");
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "x");
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[error] x \n");

    log.clear();
    // An empty message still throws but adds no line to the log.
    EXPECT_THROW(BV::fail(std::string_view("")), BV::Exception);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CapturingLog, AThrownCStringIsTheMessageUnlogged) {
    try {
        BV::throwExceptionFromCString("too small.");
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "too small.");
    }
    // A null text must end in the same exception type and not in a read through the null pointer.
    EXPECT_THROW(BV::throwExceptionFromCString(nullptr), BV::Exception);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CapturingLog, AssertionLogsAndContinues) {
    // A condition that holds logs nothing, so the single line expected below belongs to the second
    // call.
    BV::mAssert(true, "fine");
    BV::mAssert(false, "broken");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[error] Assertion failed - broken");
}

TEST(Exceptions, AFailedAssertionNamesTheAssertionsPlace) {
    struct Place {
        // Held as copies, so the checks made after the call do not depend on how long the logger's
        // pointers stay valid.
        std::string file, function;
        unsigned line = 0;
    };
    // Shared with the callback, so the list lives as long as whichever of the two needs it last.
    auto places = std::make_shared<std::vector<Place>>();
    auto previous = BV::Logger::sharedLogger();
    const int previousMask = brevantLogLevel;
    BVSetLogLevel(BV::LogType::ERROR);
    BV::Logger::setSharedLogger(std::make_shared<BV::CallbackLogger>(
        [](unsigned, const char*) {},
        [places](char*, std::size_t, unsigned, const char* file, const char* function, unsigned line,
                 BV::CallbackLogger::TimePoint) -> std::size_t {
            // A std::string must not be built from a null pointer, hence the fallback to empty
            // text.
            places->push_back({file ? file : "", function ? function : "", line});
            return 0;
        }));
    BV::mAssert(false, "broken");
    // Restored before the ASSERT below, which would leave the test early on failure and keep the
    // recording logger installed for later tests.
    BV::Logger::setSharedLogger(previous);
    BVSetLogLevel(previousMask);
    ASSERT_EQ(places->size(), 1u);
    // The place reported is inside mAssert itself and not the line of this test that called it.
    EXPECT_EQ(places->front().file, "Src/Common/Debug");
    EXPECT_EQ(places->front().function, "void BV::mAssert(const bool, const std::string_view &)");
    EXPECT_EQ(places->front().line, 50u);
}

TEST(Exceptions, TextsAndHierarchy) {
    EXPECT_STREQ(BV::FileNotFoundException("load", "/a/b").what(), "Error in load. File '/a/b' not found.");
    EXPECT_STREQ(BV::NotImplementedException().what(), "not yet implemented");
    BV::FilterException filter("blur", 3, "info", "desc");
    EXPECT_STREQ(filter.what(), "FilterName: blur\nType: 3\nAdditionalInfo: info\nDescription: desc\n");
    EXPECT_EQ(filter.type, 3);

    try {
        // The first matching handler wins, so listing BV::Exception first proves that the
        // out-of-memory types do not derive from it.
        throw BV::OutOfOpenGlMemoryException("texture");
    } catch (const BV::Exception&) {
        FAIL() << "not a BV::Exception";
    } catch (const BV::OutOfMemoryException& e) {
        EXPECT_STREQ(e.what(), "Out of memory: [OpenGL] texture");
    }
    EXPECT_THROW(throw BV::JavascriptException("js"), BV::Diorel::LensSideException);
    EXPECT_THROW(BV::throwAnyAccessException("Invalid value"), BV::Exception);
}

TEST(Exceptions, Backtrace) {
    EXPECT_EQ(BV::Exception("plain").getBacktrace(), "");
    // Only the text after the "Backtrace:" line is returned; a message without that line gives an
    // empty string.
    EXPECT_EQ(BV::Exception("a\nBacktrace:\nframe").getBacktrace(), "frame");
}

TEST(Exceptions, MessageOfCapturedException) {
    using BV::ExceptionUtils::getExceptionMessage;
    EXPECT_EQ(getExceptionMessage(nullptr), "Exception ptr is null");
    EXPECT_EQ(getExceptionMessage(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(getExceptionMessage(std::make_exception_ptr("text")), "text");
    // A thrown value that is neither an exception nor a text is described by its type name.
    EXPECT_EQ(getExceptionMessage(std::make_exception_ptr(42)), "Unknown exception of type int");
}

TEST(StringFormat, FormatsAnyLength) {
    // An empty format is the case under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(BV::string_format(""), "");
#pragma GCC diagnostic pop
    EXPECT_EQ(BV::string_format("%d-%s", 7, "x"), "7-x");
    // The result of 1,001 characters must come back whole, with no cut at a fixed buffer size.
    std::string big(1000, 'q');
    EXPECT_EQ(BV::string_format("%s!", big.c_str()), big + "!");
}

}  // namespace
