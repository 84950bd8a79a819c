/*
 * Checks the texts that exceptions build and print, and how the logger's level mask decides which
 * messages reach the callback or standard output. Exceptions are constructed but not thrown,
 * because construction alone prints or logs. Mask and callback are global, so LoggerCapture
 * installs its callback for one scope and restores the defaults on leaving it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ModelFile.h"

using namespace ZavaVid;

namespace {
// Holds its own copies of the C strings, so a captured line stays valid after the callback has
// returned.
struct Line {
    unsigned level;
    std::string file;
    std::string function;
    std::string message;
};

// The callback keeps a pointer to this object, so it must stay where it was built. Tests may
// change the mask freely while it lives, as the destructor resets it.
class LoggerCapture {
public:
    LoggerCapture() {
        Logger::setLogCallback(
            [this](unsigned level, const char* file, const char* function, unsigned, const std::string& message) {
                lines.push_back({level, file, function, message});
            });
    }
    ~LoggerCapture() {
        // Runs before the member lines is destroyed, so no later message can be written into a
        // dead vector.
        Logger::setLogCallback({});
        Logger::setLogLevel(6);
    }
    std::vector<Line> lines;
};
}  // namespace

TEST(ZavaVidExceptions, TextsAreClassFunctionAndMessageAndGoToStandardError) {
    testing::internal::CaptureStderr();
    // The constructor itself writes to standard error, hence the capture around it.
    RuntimeException runtime("ZavaVid", "CompileModelFromDarido", "Unspported backend for conversion");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(runtime.what(), "Exception in ZavaVid.CompileModelFromDarido::Unspported backend for conversion");
    EXPECT_EQ(printed, std::string(runtime.what()) + "\n");

    // The function name appears twice, once as the place and once in the message. The temporary
    // lives until the comparison is done, so the pointer from what() stays valid.
    EXPECT_STREQ(MethodNotImplemented("PlatformSpecifics", "CompileMACEModelFromDarido").what(),
                 "Exception in PlatformSpecifics.CompileMACEModelFromDarido::Method not implemented : "
                 "CompileMACEModelFromDarido");
    EXPECT_STREQ(FileWriteException("C", "F", "/x").what(),
                 "Exception in C.F::File not found : Cannot write to file : /x");
    EXPECT_STREQ(InvalidArgumentException("C", "F", "m").what(), "Exception in C.F::m");
    // Shown to users, so it carries no class or function prefix.
    EXPECT_STREQ(UserVisibleException("just this").what(), "just this");
}

TEST(ZavaVidExceptions, MemberClassTextIsThePointerTypeName) {
    // The static type is all that matters, so a null pointer will do. P is pointer, K const, and
    // each name follows its length: 16 for RuntimeException.
    EXPECT_EQ(ClassName(static_cast<RuntimeException*>(nullptr)), "PN7ZavaVid16RuntimeExceptionE");
    EXPECT_EQ(ClassName(static_cast<const RuntimeException*>(nullptr)), "PKN7ZavaVid16RuntimeExceptionE");
}

TEST(ZavaVidLogger, DefaultMaskIsWarningAndInfo) {
    // Holds because tests that change the mask set it back to 6.
    EXPECT_FALSE(Logger::isLevelEnabled(LogLevel::ERROR));
    EXPECT_TRUE(Logger::isLevelEnabled(LogLevel::WARNING));
    EXPECT_TRUE(Logger::isLevelEnabled(LogLevel::INFO));
    EXPECT_FALSE(Logger::isLevelEnabled(LogLevel::DEBUG));
}

TEST(ZavaVidLogger, CallbackGetsWholeLinesAndUserVisibleErrorsOnceEnabled) {
    LoggerCapture capture;
    // Long enough to show a message cut by a short buffer.
    const std::string longText(200, 'x');
    Logger::log(LogLevel::INFO, "f", "fn", 1, "%s", longText.c_str());
    UserVisibleException quiet("not logged");  // level 1 is off by default
    // Replaces the mask rather than adding to it: from here on errors alone pass.
    Logger::setLogLevel(LogLevel::ERROR);
    UserVisibleException loud("bad model");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].message, longText);
    EXPECT_EQ(capture.lines[1].level, LogLevel::ERROR);
    EXPECT_EQ(capture.lines[1].function, "UserVisibleException");
    // The log text has a prefix that what() lacks.
    EXPECT_EQ(capture.lines[1].message, "Failed to convert model: bad model");
}

TEST(ZavaVidLogger, AFailedNetworkIsLoggedOnlyWhileWarningsAreEnabled) {
    LoggerCapture capture;
    // The remembered failures outlive a test, so they are cleared before and after.
    ModelFile::Failures::forgetAll();
    Logger::setLogLevel(LogLevel::ERROR);
    ModelFile::Failures::remember("/no/such/a.dnn", "first");
    EXPECT_TRUE(capture.lines.empty());
    Logger::setLogLevel(LogLevel::WARNING);
    // The same path again: a failure that was silent the first time does not suppress this line,
    // which carries the newer reason.
    ModelFile::Failures::remember("/no/such/a.dnn", "second");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].level, LogLevel::WARNING);
    EXPECT_EQ(capture.lines[0].file, "src/ZavaVid/ModelFile");
    EXPECT_EQ(capture.lines[0].message, "The network /no/such/a.dnn was not loaded: second");
    ModelFile::Failures::forgetAll();
}

TEST(ZavaVidLogger, StandardOutputFormsAndUnknownLevelPrintsNothing) {
    testing::internal::CaptureStdout();
    Logger::log(LogLevel::WARNING, "f", "fn", 1, "value %d", 7);
    // 3 shares a bit with the default mask 6 but is no single level, so it has no label to print.
    Logger::log(3, "f", "fn", 1, "mixed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[warning][ZavaVid] value 7\n");
}
