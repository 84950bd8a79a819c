#pragma once
// Fits the landmark models of the tracking data on renders of the synthetic face: the
// initial shape (the mean landmarks in the detector box's frame), a cascade of ERT16
// levels (gradient-boosted depth-2 trees on pixel differences, fitted in the principal
// directions of each level's residuals) and a confidence model (a linear model over
// pixel-difference stumps, faces against faceless crops). Every model runs through the
// face runtime's own classes while it is fitted, so what is written is what was fitted.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace QuorFaceFixtures {

struct FitSettings {
    std::uint32_t seed = 1;
    int renders = 500;
    int renderSide = 160;
    int startsPerRender = 2;  // a detector box, then a followed face
    int levels = 6;
    int treesPerLevel = 50;
    int featurePoints = 200;
    int splitCandidates = 20;
    int units = 24;  // principal directions per level
    double shrinkage = 0.1;
    int confidenceStumps = 400;
    // Real faces the confidence model learns to accept beside the renders (pictures of
    // Debian's opencv-doc; every face the frontal cascade finds in them is used), and
    // faceless real pictures it learns to refuse. Missing pictures are an error.
    std::vector<std::string> realFacePictures = {
        "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
        "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
        "/usr/share/doc/opencv-doc/opencv4/html/eigenface_reconstruction_opencv.png"};
    std::vector<std::string> realBackgroundPictures = {
        "/usr/share/doc/opencv-doc/examples/data/fruits.jpg", "/usr/share/doc/opencv-doc/examples/data/building.jpg",
        "/usr/share/doc/opencv-doc/examples/data/home.jpg", "/usr/share/doc/opencv-doc/examples/data/board.jpg"};
    std::string faceCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
};

struct LandmarkModels {
    BV::Shape2D initialShape;
    std::vector<BV::Ert16Regressor> levels;
    BV::Ert16Regressor confidence;
    BV::ConfidenceRegressor calibration;
};

LandmarkModels fitLandmarkModels(const FitSettings& settings);

// The regressor of the "FaceLandmarks68" stage: initialization, every level but the
// last, confidence and its calibration.
BV::ShapeRegressor faceLandmarksRegressor(const LandmarkModels& models);
// The regressor of the "EyeLandmarks" stage: the last level.
BV::ShapeRegressor eyeLandmarksRegressor(const LandmarkModels& models);

// The image decorator the face tracker reads a grey picture through (3×3 box blur).
BV::BoxBlurInterpolation pictureDecorator(const cv::Mat& grey);

}  // namespace QuorFaceFixtures
