/*
 * Messages go straight to the logger's writeLog, and the log file is then read back from disk and
 * compared as text. The suite setup must run first, because the folder and the two application
 * names it sets decide the path that the reading helper builds. The tests cover line ends,
 * concurrent writers and a message that ends the process.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <thread>
#include <vector>

#include "app/Application/Logger.h"

namespace {

// Every test is a process of its own: its log file lies in a folder of its own.
class LoggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QByteArray home =
            QStringLiteral("/tmp/quor-logger-test-%1").arg(QCoreApplication::applicationPid()).toUtf8();
        // On Linux QStandardPaths takes the config root from this variable, so without it the
        // tests would write into the user's own configuration.
        qputenv("XDG_CONFIG_HOME", home);
        QCoreApplication::setOrganizationName("Quor");
        QCoreApplication::setApplicationName("Quor Camera");
    }
    static QString logPath() {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/Log.txt";
    }
    static QString logText() {
        QFile file(logPath());
        // A file that cannot be opened reads as empty text, the same as an empty log.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static void log(QtMsgType type, const QString& message) {
        VCam::Logger::writeLog(type, QMessageLogContext(), message);
    }
};

}  // namespace

TEST_F(LoggerTest, EveryLineEndsWithExactlyOneLineFeed) {
    log(QtInfoMsg, "first");
    log(QtWarningMsg, "second\n");
    log(QtCriticalMsg, "");
    // One line feed is added to "first", none to "second\n", and the empty message still gives a
    // line of its own.
    EXPECT_EQ(logText(), "first\nsecond\n\n");
}

TEST_F(LoggerTest, ManyThreadsGiveWholeLines) {
    constexpr int THREADS = 8;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                log(QtInfoMsg, QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, 'x')));
        });
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = logText().split('\n');
    // The final line feed leaves an empty string after the split, hence 8 * 200 + 1 = 1601 parts.
    ASSERT_EQ(lines.size(), THREADS * LINES + 1);
    const QRegularExpression whole("^thread [0-7] line [0-9]+ x{40}$");
    for (int i = 0; i < THREADS * LINES; ++i)
        ASSERT_TRUE(whole.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_TRUE(lines.last().isEmpty());
}

TEST_F(LoggerTest, FatalMessageIsInANewFileBeforeTheAbort) {
    // Opening a file for writing does not create its folder.
    QDir().mkpath(QFileInfo(logPath()).path());
    QFile earlier(logPath());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("a line of an earlier run\n");
    earlier.close();
    // The death test's child is a new run: its first line empties the file.
    EXPECT_DEATH(log(QtFatalMsg, "fatal marker"), "fatal marker");
    EXPECT_EQ(logText(), "fatal marker\n");
}
