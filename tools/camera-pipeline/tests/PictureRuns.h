#pragma once
// The picture tests' runs of the camera-pipeline program on opencv-doc's messi5.jpg, the
// photos a run saved, and the faces OpenCV's frontal cascade finds on one of them.

#include <QStringList>

#include <opencv2/core.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace CameraPipelineTesting {

inline constexpr const char* PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
inline constexpr const char* CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The photos the program saved into `folder`, in frame order.
std::vector<cv::Mat> photosOf(const std::string& folder);

// Runs the program to its end; its output. `modelsFolder`: the models folder it is given,
// when not the machine's.
std::string runProgram(const QStringList& arguments, const std::string& modelsFolder = {});

// Runs the program until its output holds `line`, then ends it as a user would (SIGTERM);
// its output. How soon the line comes depends on the machine: `limit` only ends a hung run.
std::string runProgramUntil(const QStringList& arguments, const std::string& line,
                            std::chrono::milliseconds limit = std::chrono::minutes(3));

// Runs the program to its end with `environment` added to this process's; its exit
// code and output.
std::pair<int, std::string> runProgramForStatus(const QStringList& arguments,
                                                const std::vector<std::pair<QString, QString>>& environment = {});

// The faces of a photo: OpenCV's frontal cascade at scale 1.1, 5 neighbours, 24 px at least.
std::vector<cv::Rect> frontalFaces(const cv::Mat& photo);

}  // namespace CameraPipelineTesting
