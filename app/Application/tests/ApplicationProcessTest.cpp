// The application as a user starts it: one QuorCamera process (or two) per
// case on a private X server, with folders of its own.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <memory>
#include <unistd.h>

#include "platform/hotkeys/testing/XvfbDisplay.h"
#include "testing/base/Eventually.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"

namespace {

constexpr int START_TIMEOUT_MS = 120000;

class ApplicationProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.available())
            GTEST_SKIP() << "Xvfb is not available";
        ASSERT_TRUE(QDir().mkpath(home_ + "/tmp"));
        // A name of its own: copies of other tests running at the same time do not count.
        binary_ = QStringLiteral("%1-test-%2").arg(QUOR_APP_BINARY).arg(::getpid());
        QFile::remove(binary_);
        ASSERT_TRUE(::link(QUOR_APP_BINARY, binary_.toLocal8Bit().constData()) == 0 ||
                    QFile::copy(QUOR_APP_BINARY, binary_));
    }
    void TearDown() override {
        // An orderly end, so no copy leaves its shared segment behind for later runs.
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(START_TIMEOUT_MS)) {
                    process->kill();
                    process->waitForFinished(START_TIMEOUT_MS);
                }
            }
        }
        if (!binary_.isEmpty())
            QFile::remove(binary_);
    }

    // The test's copy of the program, unless another program is named.
    QProcess& start(const QStringList& arguments = {}, const QString& program = {},
                    const QProcessEnvironment& extra = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QUOR_START_SCRIPT");
        env.insert(extra);
        env.insert("XDG_CONFIG_HOME", home_ + "/config");
        env.insert("XDG_DATA_HOME", home_ + "/data");
        env.insert("XDG_CACHE_HOME", home_ + "/cache");
        // The single-instance check's key files, and whatever a killed copy leaves, stay in the test's folder.
        env.insert("TMPDIR", home_ + "/tmp");
        env.insert("DISPLAY", QString::fromStdString(display_.name()));
        if (!env.contains("DBUS_SESSION_BUS_ADDRESS"))
            env.insert("DBUS_SESSION_BUS_ADDRESS", QuorTesting::XvfbDisplay::NO_SESSION_BUS);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // As the start script and the login start it: the program picks Qt's OpenGL integration.
        env.remove("QT_XCB_GL_INTEGRATION");
        env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        // Sanitizer builds: the process's leaks are the in-process tests' business
        // (a plug-in unloaded at exit leaves allocations no report can name).
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program.isEmpty() ? binary_ : program, arguments);
        EXPECT_TRUE(process->waitForStarted(START_TIMEOUT_MS));
        processes_.push_back(std::move(process));
        return *processes_.back();
    }
    QString logText() const {
        QFile file(home_ + "/config/Quor/Quor Camera/Log.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool waitForLog(const QString& text, int count = 1) const {
        // As long as a start may take: the lines come from the running application.
        return QuorTesting::eventually([&] { return logText().count(text) >= count; },
                                       std::chrono::milliseconds(START_TIMEOUT_MS));
    }
    static int exitCode(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(START_TIMEOUT_MS));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    // Large enough for the whole window: a picture of it is taken.
    QuorTesting::XvfbDisplay display_{"1280x1024x24"};
    QuorTesting::TempFolder folder_;
    const QString home_ = QString::fromStdString(folder_.path());
    QString binary_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

const QString STARTED = QStringLiteral("VCam::ActionType::Started");
const QString SHOWN = QStringLiteral("VCam::ActionType::NotifyMinimizedModeChanged QVariant(bool, false)");
const QString HIDDEN = QStringLiteral("VCam::ActionType::NotifyMinimizedModeChanged QVariant(bool, true)");

// The words of a desktop entry's Exec line: double quotes group, a backslash
// in quotes takes the next character as it is, "%%" is a percent sign.
QStringList execWords(const QString& line) {
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

}  // namespace

// Started as the start script starts it (no OpenGL integration chosen, the environment
// watched for changes made once a second thread runs), the window's preview shows the
// engine's frames of the file camera's picture.
TEST_F(ApplicationProcess, AStartAsTheScriptMakesItShowsTheCameraInThePreviewAndKeepsTheEnvironment) {
    const QColor colour(40, 170, 210);
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(colour);
    const QString camera = home_ + "/camera.png";
    ASSERT_TRUE(picture.save(camera));
    // Onboarding seen already, so the window opens on the main page and its preview.
    ASSERT_TRUE(QDir().mkpath(home_ + "/config/Quor/Quor Camera"));
    QFile settings(home_ + "/config/Quor/Quor Camera/settings.json");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"settings": {"show_onboarding": 0}})");
    settings.close();
    const QString guardLog = home_ + "/environment-changes.txt";
    QProcessEnvironment extra;
    extra.insert("QUOR_CAMERA_FILE", camera);
    extra.insert("LD_PRELOAD", QUOR_ENV_CHANGE_GUARD);
    extra.insert("QUOR_ENV_GUARD_LOG", guardLog);
    // A sanitizer's runtime would otherwise insist on coming first.
    extra.insert("ASAN_OPTIONS",
                 QProcessEnvironment::systemEnvironment().value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    QProcess& app = start({}, {}, extra);
    ASSERT_TRUE(waitForLog("Camera started!")) << logText().toStdString();

    const QString shot = home_ + "/window.png";
    QProcess probe;
    QProcessEnvironment probeEnv = QProcessEnvironment::systemEnvironment();
    probeEnv.insert("DISPLAY", QString::fromStdString(display_.name()));
    probe.setProcessEnvironment(probeEnv);
    // The preview is drawn a few frames after the first: asked again until it shows the camera.
    QString seen;
    const auto previewShowsTheCamera = [&] {
        probe.start(QUOR_WINDOW_PROBE, {"--title", "Quor Camera", "--png", shot});
        if (!probe.waitForFinished(START_TIMEOUT_MS) || probe.exitCode() != 0) {
            seen = QString::fromLocal8Bit(probe.readAllStandardOutput() + probe.readAllStandardError());
            return false;
        }
        const QImage window(shot);
        seen = QStringLiteral("a %1x%2 window").arg(window.width()).arg(window.height());
        int matching = 0;
        for (int y = 0; y < window.height(); y += 4)
            for (int x = 0; x < window.width(); x += 4) {
                const QColor pixel = window.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) < 24 && std::abs(pixel.green() - colour.green()) < 24 &&
                    std::abs(pixel.blue() - colour.blue()) < 24)
                    ++matching;
            }
        // The preview takes a large share of the window; a few pixels of the interface's own
        // colours do not make it.
        seen += QStringLiteral(", %1 of its pixels the camera's").arg(matching * 16);
        return matching * 16 > window.width() * window.height() / 8;
    };
    EXPECT_TRUE(QuorTesting::eventually(previewShowsTheCamera, std::chrono::milliseconds(START_TIMEOUT_MS)))
        << seen.toStdString();
    ::kill(app.processId(), SIGTERM);
    EXPECT_EQ(exitCode(app), 0);
    const QString log = logText();
    EXPECT_FALSE(log.contains("do not share Qt's EGL display")) << log.toStdString();
    EXPECT_FALSE(log.contains("Sync is not the name of a sync object")) << log.toStdString();
    QFile changes(guardLog);
    const QString changed = changes.open(QIODevice::ReadOnly) ? QString::fromUtf8(changes.readAll()) : QString();
    EXPECT_TRUE(changed.isEmpty()) << changed.toStdString();
}

TEST_F(ApplicationProcess, TermSignalEndsTheRunInOrderWithCodeZero) {
    QProcess& app = start();
    ASSERT_TRUE(waitForLog(STARTED)) << logText().toStdString();
    ::kill(app.processId(), SIGTERM);
    ::kill(app.processId(), SIGINT);  // a second request runs nothing more
    EXPECT_EQ(exitCode(app), 0);
    const QString log = logText();
    EXPECT_EQ(log.count("QmlEngine destroyed"), 1);
    EXPECT_EQ(log.count("Dispatcher stopped"), 1);
    EXPECT_LT(log.indexOf("QmlEngine destroyed"), log.indexOf("Dispatcher stopped"));
    EXPECT_TRUE(log.contains("Application destructed"));
    // The two lines before the handler reach only standard error.
    EXPECT_FALSE(log.contains("Application started"));
    // The crash-report client starts after the system report, before the requirements check.
    EXPECT_TRUE(log.contains("Crash report client set-up completed")) << log.toStdString();
    EXPECT_TRUE(QDir(home_ + "/data/Quor/Quor Camera/CrashReports").exists());
    EXPECT_TRUE(QFile::exists(home_ + "/config/Quor/Quor Camera/settings.json"));
}

TEST_F(ApplicationProcess, SecondCopyIsRefusedAndBringsTheFirstForward) {
    QProcess& first = start();
    ASSERT_TRUE(waitForLog(SHOWN)) << logText().toStdString();
    QProcess& minimized = start({"--minimized-mode"});
    EXPECT_EQ(exitCode(minimized), 1);
    EXPECT_EQ(logText().count(SHOWN), 1) << logText().toStdString();  // a minimized second start shows nothing
    QProcess& second = start();
    EXPECT_EQ(exitCode(second), 1);
    EXPECT_TRUE(waitForLog(SHOWN, 2)) << logText().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ApplicationProcess, KilledCopyLeavesNothingInTheWay) {
    QProcess& first = start();
    ASSERT_TRUE(waitForLog(STARTED)) << logText().toStdString();
    first.kill();
    ASSERT_TRUE(first.waitForFinished(START_TIMEOUT_MS));
    QFile::remove(home_ + "/config/Quor/Quor Camera/Log.txt");
    QProcess& next = start();
    ASSERT_TRUE(waitForLog(STARTED)) << logText().toStdString();
    ::kill(next.processId(), SIGTERM);
    EXPECT_EQ(exitCode(next), 0);
}

// A settings file that cannot be read is kept once, beside it, and the defaults are written over
// it at once: starts killed before their exit's save make no further copies.
TEST_F(ApplicationProcess, AnUnreadableSettingsFileIsCopiedOnceWhateverTheStartsThatFollow) {
    const QString folder = home_ + "/config/Quor/Quor Camera";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile bad(folder + "/settings.json");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{\"settings\": {broken");
    bad.close();
    for (int run = 0; run < 3; ++run) {
        QFile::remove(folder + "/Log.txt");
        QProcess& app = start();
        ASSERT_TRUE(waitForLog(STARTED)) << logText().toStdString();
        app.kill();
        app.waitForFinished(START_TIMEOUT_MS);
    }
    EXPECT_EQ(QDir(folder).entryList({"settings.json.unreadable-*"}, QDir::Files).size(), 1);
}

TEST_F(ApplicationProcess, UnknownOptionEndsWithCodeOne) {
    QProcess& app = start({"--no-such-option"});
    EXPECT_EQ(exitCode(app), 1);
}

TEST_F(ApplicationProcess, TheAutostartEntryStartsTheProgramMinimized) {
    QProcess& first = start();
    ASSERT_TRUE(waitForLog(STARTED)) << logText().toStdString();
    const QString entry = home_ + "/config/autostart/com.quor.QuorCameraAutoLaunch.desktop";
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList command;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("Exec="))
            command = execWords(line.mid(5));
    ASSERT_GE(command.size(), 1) << entry.toStdString();
    ::kill(first.processId(), SIGTERM);
    ASSERT_EQ(exitCode(first), 0);
    QFile::remove(home_ + "/config/Quor/Quor Camera/Log.txt");

    EXPECT_EQ(command.first(), binary_);
    QProcess& login = start(command.mid(1), command.first());
    ASSERT_TRUE(waitForLog(STARTED)) << command.join(' ').toStdString() << "\n" << logText().toStdString();
    EXPECT_TRUE(waitForLog(HIDDEN)) << logText().toStdString();
    // This desktop shows no status icon: the window stays hidden all the same (a minimized
    // second start, refused, is answered only once the first has handled its own start), and a
    // second start by hand brings it up.
    QProcess& minimized = start({"--minimized-mode"});
    EXPECT_EQ(exitCode(minimized), 1);
    EXPECT_EQ(logText().count(SHOWN), 0) << logText().toStdString();
    QProcess& byHand = start();
    EXPECT_EQ(exitCode(byHand), 1);
    EXPECT_TRUE(waitForLog(SHOWN)) << logText().toStdString();
    EXPECT_LT(logText().indexOf(HIDDEN), logText().indexOf(SHOWN));
    ::kill(login.processId(), SIGTERM);
    EXPECT_EQ(exitCode(login), 0);
}

// Started by the start script, the program's autostart entry starts the script again, for the
// same build: the login then brings the catalogue and the relay as the start by hand did.
TEST_F(ApplicationProcess, AStartByTheStartScriptMakesTheLoginStartTheScript) {
    const QString script = home_ + "/start.sh";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString entryPath = home_ + "/config/autostart/com.quor.QuorCameraAutoLaunch.desktop";
    const auto execOf = [&] {
        QFile entry(entryPath);
        EXPECT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
            if (line.startsWith("Exec="))
                return execWords(line.mid(5));
        return QStringList();
    };
    const QString build = QDir::cleanPath(QFileInfo(binary_).absolutePath() + "/../..");
    // A relative or missing script is not started at login: the program alone is.
    for (const QString& named : {script, QStringLiteral("start.sh"), home_ + "/missing.sh"}) {
        QProcessEnvironment env;
        env.insert("QUOR_START_SCRIPT", named);
        QProcess& app = start({}, {}, env);
        ASSERT_TRUE(waitForLog(STARTED)) << logText().toStdString();
        const QStringList words = execOf();
        if (named == script)
            EXPECT_EQ(words, (QStringList{script, build, "--minimized-mode"})) << words.join(' ').toStdString();
        else
            EXPECT_EQ(words, (QStringList{binary_, "--minimized-mode"})) << words.join(' ').toStdString();
        ::kill(app.processId(), SIGTERM);
        ASSERT_EQ(exitCode(app), 0);
        QFile::remove(home_ + "/config/Quor/Quor Camera/Log.txt");
        QFile::remove(entryPath);
    }
}
