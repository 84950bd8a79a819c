// The log handler: the line-feed rule, whole lines from many threads, a fatal
// message in the file before the abort, a new file each run; the system
// report's form; the debug text of gesture and external events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <thread>
#include <vector>

#include "app/Startup/Logger.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

// Gives each test a configuration folder of its own, so the log file a test reads was written by
// its own child processes.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be set before the path is asked for, because QStandardPaths builds it from this
        // variable. The child processes inherit the value and so write to the same file.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(temp.path()));
        QuorTesting::qtApplication();
        logPath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/Log.txt";
    }
    // Runs in the parent after a child has ended, so it sees what really reached the disk. A
    // missing file reads as empty.
    QByteArray logged() const {
        QFile file(logPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QuorTesting::TempFolder temp;
    QString logPath;
};

// Each case in a child of its own: the handler's file belongs to its process.
TEST_F(LoggerTest, LinesEndWithOneLineFeedAndThreadsNeverMix) {
    // The body runs in a child process: the installed handler and its open file end with it, and
    // the parent keeps its own message handler.
    EXPECT_EXIT(
        {
            qInstallMessageHandler(VCam::Logger::writeLog);
            qInfo() << "first";
            qInfo().noquote() << "second\n";
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([t] {
                    // Eight threads write 200 lines each. The fixed beginning and the tail of 40 x
                    // show whether a line was cut or mixed with another.
                    for (int i = 0; i < 200; ++i)
                        qInfo().noquote() << QString("thread %1 line %2 ").arg(t).arg(i) + QString(40, 'x');
                });
            for (auto& thread : threads)
                thread.join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The final line feed leaves an empty last element: 2 + 1600 lines split into 1603 pieces,
    // which is why the loop below passes over empty ones.
    const QList<QByteArray> lines = logged().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "second");
    int whole = 0;
    for (const QByteArray& line : lines.mid(2))
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("thread ") && line.endsWith(QByteArray(40, 'x'))) << line.constData();
            ++whole;
        }
    // Together with the check of each line's two ends this shows that no line was lost: 8 * 200 =
    // 1600.
    EXPECT_EQ(whole, 8 * 200);
    EXPECT_TRUE(logged().endsWith('\n'));

    // A second run starts a new file.
    EXPECT_EXIT(
        {
            qInstallMessageHandler(VCam::Logger::writeLog);
            qWarning() << "next run";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "next run");
    // Compares the whole file, so a single line left from the first run would fail here.
    EXPECT_EQ(logged(), "next run\n");
}

TEST_F(LoggerTest, AFatalMessageIsInTheFileBeforeTheAbort) {
    // The pattern is matched against the child's error output; the file is checked apart from it,
    // below.
    EXPECT_DEATH(
        {
            qInstallMessageHandler(VCam::Logger::writeLog);
            qFatal("the end");
        },
        "the end");
    // An abort runs no exit handlers and flushes no stream buffers, so the line must have been
    // written out before it.
    EXPECT_EQ(logged(), "the end\n");
}

// The log holds every action's payload: its user's only, whatever the umask,
// also when an earlier version left the file readable by all.
TEST_F(LoggerTest, TheLogAndItsFolderAreTheUsersOnly) {
    // The first run creates the file. The second finds it with mode 0644, set at the end of the
    // loop's body, and has to narrow it again. With the umask at 0, the modes come from the
    // handler's own requests.
    for (const char* run : {"first run", "second run"}) {
        EXPECT_EXIT(
            {
                ::umask(0);
                qInstallMessageHandler(VCam::Logger::writeLog);
                qInfo() << run;
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), run);
        EXPECT_EQ(QuorTesting::fileMode(logPath.toStdString()), 0600) << run;
        EXPECT_EQ(QuorTesting::fileMode(QFileInfo(logPath).path().toStdString()), 0700) << run;
        ::chmod(logPath.toLocal8Bit().constData(), 0644);
    }
    EXPECT_EQ(logged(), "second run\n");
}

TEST(SystemReport, ListsTheFactsInOrderAndEventsPrintTheirParts) {
    QuorTesting::qtApplication();
    QString report;
    {
        QuorTesting::QtLogCapture capture;
        VCam::Logger::logSystemInfo();
        // An assertion that stops the test, since front() on an empty list is undefined.
        ASSERT_EQ(capture.messages().size(), 1);
        report = capture.messages().front();
    }
    // One message: the report between two line feeds.
    ASSERT_TRUE(report.startsWith("\nOS Type: ")) << report.toStdString();
    ASSERT_TRUE(report.endsWith("\n\n")) << report.toStdString();
    // The values differ between machines, so the labels alone are looked for. The display count is
    // 0 because the test application is no GUI application, for which the provider lists no
    // screens.
    const QStringList order{"OS Type: ",
                            "OS Version: ",
                            "CPU Info: ",
                            "OpenGL Info:\nGL Version: ",
                            "Renderer: ",
                            "Vendor: ",
                            "GLSL Version: ",
                            "\n\n\nNumber of connected cameras: ",
                            "\nNumber of connected displays: 0\n\nQSysInfo report:\nBuild Abi: ",
                            "Pretty OS String: "};
    int at = 0;
    for (const QString& piece : order) {
        const int found = report.indexOf(piece, at);
        EXPECT_GE(found, 0) << piece.toStdString();
        // A label that is not found gives -1; the maximum then keeps the last position, so the
        // remaining labels are still checked in order.
        at = std::max(at, found);
    }
    QString text;
    // The temporary QDebug ends with this statement and has then written everything to the text,
    // which is read only afterwards.
    QDebug(&text) << VCam::GestureEvent{VCam::Tap, QPointF(1, 2)} << VCam::ExternalEvent{"trigger1", "x"};
    EXPECT_TRUE(text.startsWith("( GestureType::Tap , QPointF(1,2) )")) << text.toStdString();
    EXPECT_TRUE(text.contains("( trigger1 , x )")) << text.toStdString();
}

}  // namespace
