#pragma once
// Camera frames made of a real picture set into a grey 1280x720 frame, moved along
// a path, and the face tracker run over them frame after frame.

#include "Src/BrevantTracking/Regressors/internal/ComplexRegressorInspection.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace BV::Tracking::Face::PictureSequence {

inline constexpr int FRAME_WIDTH = 1280;
inline constexpr int FRAME_HEIGHT = 720;

// Where the picture sits in the frame: fitted into the frame as the synthetic camera
// shows a still picture, its centre moved by (dx, dy) from the frame's centre, turned
// by `degrees` (counter-clockwise on screen) and scaled.
struct Placement {
    float dx = 0, dy = 0, degrees = 0, scale = 1;
    // The frame pixel of a picture pixel.
    cv::Matx23f matrix(cv::Size picture) const {
        const double fit = std::min(static_cast<double>(FRAME_WIDTH) / picture.width,
                                    static_cast<double>(FRAME_HEIGHT) / picture.height);
        cv::Matx23f m = cv::getRotationMatrix2D(
            cv::Point2f(static_cast<float>(picture.width) / 2, static_cast<float>(picture.height) / 2), degrees,
            fit * scale);
        m(0, 2) += static_cast<float>(FRAME_WIDTH - picture.width) / 2 + dx;
        m(1, 2) += static_cast<float>(FRAME_HEIGHT - picture.height) / 2 + dy;
        return m;
    }
    cv::Point2f apply(cv::Size picture, cv::Point2f p) const {
        const cv::Matx23f m = matrix(picture);
        return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
    }
};

// The picture placed on the synthetic camera's mid-grey frame, as BGRA: OpenCV's order,
// which the image wrapper turns into the RGBA image the camera feeds.
inline cv::Mat frameOf(const cv::Mat& picture, const Placement& placement) {
    cv::Mat frame;
    cv::warpAffine(picture, frame, cv::Mat(placement.matrix(picture.size())), cv::Size(FRAME_WIDTH, FRAME_HEIGHT),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128, 128, 128));
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// Landmarks (without the extrapolated forehead) of every face of one frame.
using Faces = std::vector<std::vector<cv::Point2f>>;

// Landmarks of up to `faces` faces; by default loaded and detected within the frame, before
// the pipeline, so that every run is the same; the engine's own defaults never block on
// loading and detect in the background on the back camera.
inline TrackingParameters landmarkParameters(std::uint64_t faces, bool engineDefaults = false) {
    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.numberOfFaces = faces;
    if (!engineDefaults) {
        parameters.faceParameters.trackerOptions.loadingMode = 0;
        parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;
    }
    return parameters;
}

// A tracker over the build's core resources, fed one frame at a time.
// The landmark regressors stop iterating once a frame's time budget would run out, so
// on a busy machine they do less work a frame. Frozen here, their clock never reaches
// the budget: every run does the iterations a machine with time to spare does.
class UnhurriedRegressors {
public:
    UnhurriedRegressors() { ComplexRegressorInspection::clock() = &frozen; }
    ~UnhurriedRegressors() { ComplexRegressorInspection::clock() = saved_; }
    UnhurriedRegressors(const UnhurriedRegressors&) = delete;
    UnhurriedRegressors& operator=(const UnhurriedRegressors&) = delete;

private:
    static std::int64_t frozen() { return 0; }
    ComplexRegressorInspection::Clock saved_ = ComplexRegressorInspection::clock();
};

class TrackerRun {
public:
    TrackerRun(std::uint64_t faces, const std::string& resources, bool engineDefaults = false)
        : parameters_(landmarkParameters(faces, engineDefaults)) {
        Utils::setCoreResourcePath(resources + "/");
        tracker_ = makeFaceTracker(nullptr, parameters_);
    }
    Faces track(const cv::Mat& bgra) {
        ImageObjC image(bgra);
        TrackingData data;
        data.cameraInfo.setType(CameraType::Front);
        tracker_->track(&image, nullptr, &data, parameters_);
        Faces faces;
        for (const auto& set : data.faceTrackingData.faceLandmarks) {
            std::vector<cv::Point2f> points;
            for (const auto& p : set.getNoForeheadLandmarks())
                points.emplace_back(p.x, p.y);
            faces.push_back(std::move(points));
        }
        return faces;
    }

private:
    UnhurriedRegressors unhurried_;
    TrackingParameters parameters_;
    std::shared_ptr<IFaceTracker> tracker_;
};

inline cv::Rect2f boxOf(const std::vector<cv::Point2f>& points) { return cv::boundingRect(points); }

inline cv::Point2f centreOf(const std::vector<cv::Point2f>& points) {
    cv::Point2f sum(0, 0);
    for (const cv::Point2f& p : points)
        sum += p;
    return sum / static_cast<float>(std::max<std::size_t>(points.size(), 1));
}

}  // namespace BV::Tracking::Face::PictureSequence
