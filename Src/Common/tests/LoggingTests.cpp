/*
 * Checks how a log call becomes printed lines: the message is formatted, given a prefix for its
 * type, split when too long and handed to a printer callback line by line. Most tests replace the
 * printer with one that records, then compare text and returned length. The later tests go through
 * the shared logger and the log level mask, which belong to the whole process. They therefore save
 * the old values first and put them back at the end, so that other tests are not affected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Logging.h"

namespace {

struct CapturedLine {
    unsigned type;
    // A copy of the text, so the record does not depend on the printer's pointer after the call.
    std::string text;
};

// A logger with the default decorator whose printer records every line.
class RecordingLogger {
public:
    // The printer captures this, so a recorder must stay where it was built; a copied or moved one
    // would still record into the old object.
    RecordingLogger()
        : logger_(std::make_shared<BV::CallbackLogger>(
              [this](unsigned type, const char* line) {
                  lines.push_back({type, line});
              },
              &BV::DefaultLogger::decorator)) {}
    BV::CallbackLogger& operator*() { return *logger_; }
    // The returned pointer can outlive the recorder although its printer writes into it. Whoever
    // installs it as the shared logger has to replace it before the recorder is destroyed.
    std::shared_ptr<BV::CallbackLogger> shared() { return logger_; }
    std::vector<CapturedLine> lines;

private:
    std::shared_ptr<BV::CallbackLogger> logger_;
};

constexpr std::size_t INFO_PREFIX = 7;  // "[info] "

TEST(CallbackLogger, ShortMessageIsOneLineWithPrefix) {
    RecordingLogger rec;
    // A message that fits is not split at its inner newline. The result counts the prefix too: 7 +
    // 6 = 13.
    int n = (*rec).log(true, 4, "f", "fn", 1, "a\nb %d\n", 5);
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].text, "[info] a\nb 5\n");
    EXPECT_EQ(n, static_cast<int>(rec.lines[0].text.size()));
}

TEST(CallbackLogger, TypeNamesInPrefix) {
    // Types are single bits. 3 combines two of them and 32 has no name, so both fall back to
    // "unspecified".
    struct Case {
        unsigned type;
        const char* expected;
    } cases[] = {{1, "[error] "}, {2, "[warning] "},     {4, "[info] "},        {8, "[debug] "},
                 {16, "[user] "}, {3, "[unspecified] "}, {32, "[unspecified] "}};
    for (auto& c : cases) {
        RecordingLogger rec;
        (*rec).log(true, c.type, "f", "fn", 1, "%s", "");
        // An empty message still produces one line, made of the prefix alone.
        ASSERT_EQ(rec.lines.size(), 1u);
        EXPECT_EQ(rec.lines[0].text, c.expected) << c.type;
    }
}

TEST(CallbackLogger, LineBoundaryAt511Bytes) {
    RecordingLogger rec;
    // 504 characters plus the 7 of the prefix make exactly 511, the longest line that stays whole.
    std::string fits(511 - INFO_PREFIX, 'x');
    (*rec).log(true, 4, "f", "fn", 1, "%s", fits.c_str());
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].text.size(), 511u);

    rec.lines.clear();
    std::string oneMore = fits + "y";
    int n = (*rec).log(true, 4, "f", "fn", 1, "%s", oneMore.c_str());
    ASSERT_EQ(rec.lines.size(), 2u);
    EXPECT_EQ(rec.lines[0].text, "[info] " + fits);
    EXPECT_EQ(rec.lines[1].text, "[info] y");
    // Both prefixes count: 511 for the first line and 7 + 1 for the second, 519 in all.
    EXPECT_EQ(n, static_cast<int>(511 + INFO_PREFIX + 1));
}

TEST(CallbackLogger, LongMessageSplitsAtNewlinesAndWidth) {
    RecordingLogger rec;
    std::string thousand(1000, 'z');
    (*rec).log(true, 4, "f", "fn", 1, "%s", thousand.c_str());
    ASSERT_EQ(rec.lines.size(), 2u);
    // Each line repeats the prefix, leaving 504 bytes for text: 1000 = 504 + 496.
    EXPECT_EQ(rec.lines[0].text.size(), INFO_PREFIX + 504);
    EXPECT_EQ(rec.lines[1].text.size(), INFO_PREFIX + 496);

    rec.lines.clear();
    std::string text;
    // Eight pieces of 100 bytes exceed one line, so here the text is split at each newline, which
    // stays at the end of its line.
    for (int i = 0; i < 8; ++i)
        text += std::string(99, 'a' + i) + "\n";
    (*rec).log(true, 4, "f", "fn", 1, "%s", text.c_str());
    ASSERT_EQ(rec.lines.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rec.lines[i].text, "[info] " + std::string(99, 'a' + i) + "\n");
}

TEST(CallbackLogger, LongMessageKeepsUtf8Intact) {
    RecordingLogger rec;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "\xC3\xA9";  // "é": 800 bytes, no newline
    (*rec).log(true, 4, "f", "fn", 1, "%s", text.c_str());
    std::string joined;
    for (auto& line : rec.lines) {
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        ASSERT_EQ(line.text.rfind("[info] ", 0), 0u);
        std::string body = line.text.substr(INFO_PREFIX);
        // every line holds whole two-byte sequences
        EXPECT_EQ(body.size() % 2, 0u);
        joined += body;
    }
    // No byte may be lost, repeated or reordered by the split.
    EXPECT_EQ(joined, text);
}

TEST(CallbackLogger, TrimOptionRemovesTrailingNewlines) {
    std::vector<std::string> lines;
    BV::CallbackLogger logger([&](unsigned, const char* line) { lines.emplace_back(line); },
                              &BV::DefaultLogger::decorator, true);
    int n = logger.log(true, 2, "f", "fn", 1, "%s", "hello\n\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[warning] hello");
    // The length is counted after trimming: 10 for the prefix and 5 for "hello".
    EXPECT_EQ(n, 15);
}

TEST(SharedLogger, ReplacedAndSilenced) {
    auto previous = BV::Logger::sharedLogger();
    RecordingLogger rec;
    BV::Logger::setSharedLogger(rec.shared());
    EXPECT_GT(BVLogF(true, 4, "f", "fn", 1, "x=%d\n", 3), 0);
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].text, "[info] x=3\n");

    BV::Logger::setSharedLogger(nullptr);
    // With no shared logger the call prints nothing and returns 0.
    EXPECT_EQ(BVLogF(true, 4, "f", "fn", 1, "x\n"), 0);
    BV::Logger::setSharedLogger(previous);
}

TEST(DefaultLogger, ErrorsToStderrOthersToStdout) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BV::DefaultLogger logger;
    logger.log(false, 1, "f", "fn", 1, "bad\n");
    logger.log(true, 2, "f", "fn", 1, "meh\n");
    // Fetching the text also ends the capture and gives the stream back.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[error] bad\n");
    EXPECT_EQ(out, "[warning] meh\n");
}

TEST(LogLevel, MaskGatesCallSites) {
    int saved = brevantLogLevel;
    RecordingLogger rec;
    auto previous = BV::Logger::sharedLogger();
    BV::Logger::setSharedLogger(rec.shared());
    // 7 = 1 + 2 + 4 lets errors, warnings and infos through; debug (8) and user (16) are masked
    // out, so three of the five calls arrive.
    BVSetLogLevel(7);
    BV_LOG_ERROR("e\n");
    BV_LOG_WARNING("w\n");
    BV_LOG_INFO("i\n");
    BV_LOG_DEBUG("d\n");
    BV_LOG(BV::LogType::USER, "u\n");
    // EXPECT rather than ASSERT, so a failure still reaches the two restoring lines.
    EXPECT_EQ(rec.lines.size(), 3u);
    BV::Logger::setSharedLogger(previous);
    BVSetLogLevel(saved);
}

// The mask is changed while other threads log (a race ThreadSanitizer
// reports when it is a plain int); every line logged is one of a type on.
TEST(LogLevel, MaskChangesWhileOtherThreadsLog) {
    const int saved = brevantLogLevel;
    std::mutex linesMutex;
    std::vector<unsigned> types;
    auto logger = std::make_shared<BV::CallbackLogger>(
        [&](unsigned type, const char*) {
            // Four threads call this printer, and push_back needs exclusive access.
            std::lock_guard lock(linesMutex);
            types.push_back(type);
        },
        &BV::DefaultLogger::decorator);
    auto previous = BV::Logger::sharedLogger();
    BV::Logger::setSharedLogger(logger);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t)
        loggers.emplace_back([&] {
            while (!stop.load()) {
                BV_LOG_INFO("i\n");
                BV_LOG_DEBUG("d\n");
            }
        });
    for (int i = 0; i < 2000; ++i)
        BVSetLogLevel(i % 2 ? BV::LogType::INFO : BV::LogType::ERROR);
    // The threads must be joined before the old logger returns and before types is read below,
    // which then needs no lock.
    stop = true;
    for (auto& thread : loggers)
        thread.join();
    BV::Logger::setSharedLogger(previous);
    BVSetLogLevel(saved);
    // The threads log INFO and DEBUG, and neither mask set in the loop includes DEBUG, which
    // leaves INFO as the expected type.
    for (unsigned type : types)
        ASSERT_EQ(type, static_cast<unsigned>(BV::LogType::INFO));
}

}  // namespace
