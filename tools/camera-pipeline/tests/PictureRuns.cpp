/*
 * Runs the camera-pipeline binary as a child process and turns what it leaves behind into values a
 * test can check: its merged output, its exit code, the photos in a folder and the faces on one
 * photo. Each run uses its own QProcess and blocks until the child ends or a wait runs out. Two of
 * the runners also expect exit code 0 themselves, while the third hands the code back for the test
 * to judge.
 */
#include "tools/camera-pipeline/tests/PictureRuns.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace CameraPipelineTesting {

std::vector<cv::Mat> photosOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().string());
    // directory_iterator gives entries in no set order. The sort compares text, so it yields frame
    // order only while the names' numbers have equal width: "10" sorts before "9".
    std::sort(names.begin(), names.end());
    std::vector<cv::Mat> photos;
    for (const std::string& name : names)
        photos.push_back(cv::imread(name, cv::IMREAD_COLOR));
    return photos;
}

std::string runProgram(const QStringList& arguments, const std::string& modelsFolder) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    if (!modelsFolder.empty()) {
        // A process environment set on QProcess replaces the inherited one, so it starts as a copy
        // of this process's and gains the one variable.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUOR_MODELS_DIR"), QString::fromStdString(modelsFolder));
        program.setProcessEnvironment(environment);
    }
    program.start(QStringLiteral(CAMERA_PIPELINE_BINARY), arguments);
    EXPECT_TRUE(program.waitForFinished(180000));
    const std::string output = QString::fromUtf8(program.readAll()).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output;
    return output;
}

std::string runProgramUntil(const QStringList& arguments, const std::string& line, std::chrono::milliseconds limit) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(CAMERA_PIPELINE_BINARY), arguments);
    EXPECT_TRUE(program.waitForStarted(180000));
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The search covers all output so far, so a line split between two reads is still found. The
    // 100 ms waits let the loop notice an ended program or a passed deadline.
    while (output.find(line) == std::string::npos && program.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline) {
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll()).toStdString();
    }
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(180000));
    output += QString::fromUtf8(program.readAll()).toStdString();
    // A program killed by an unhandled SIGTERM counts as a crash exit, so this holds only when it
    // catches the signal and returns 0.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(program.exitCode(), 0) << output;
    return output;
}

std::pair<int, std::string> runProgramForStatus(const QStringList& arguments,
                                                const std::vector<std::pair<QString, QString>>& environment) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    program.setProcessEnvironment(variables);
    program.start(QStringLiteral(CAMERA_PIPELINE_BINARY), arguments);
    EXPECT_TRUE(program.waitForFinished(180000));
    const std::string output = QString::fromUtf8(program.readAll()).toStdString();
    // A crashed program has no meaningful exit code and is reported as -1.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1, output};
}

std::vector<cv::Rect> frontalFaces(const cv::Mat& photo) {
    cv::CascadeClassifier cascade(CASCADE);
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(grey, faces, 1.1, 5, 0, {24, 24});
    return faces;
}

}  // namespace CameraPipelineTesting
