#pragma once
// An analyzer on a hand-driven clock with a facial-expression system that answers on the
// caller's thread from a model folder the test writes, and a frame's tracking data to feed it.

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/FaceExpressionAnalyzer.h"
#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/tests/ScriptedFaces.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/FacialExpression/FacialExpressionSystem.h"
#include "src/OE/FacialExpression/testing/ExpressionTestModel.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace BV::Testing {

using namespace std::chrono_literals;
using OE::FacialExpression::FacialExpressionType;

// A facial-expression model folder on disk whose network answers by the face's brightness
// (the mean of its aligned crop, the border's padding included): up to half neutral, then
// happiness, from two thirds on surprise. A face mostly outside the picture is not classified.
inline nlohmann::json emotionConfig() {
    nlohmann::json config = OE::FacialExpression::Testing::expressionConfig();
    config["zavaVidOptions"]["scale"] = 1.0 / 256.0;
    config["minFaceInImageRatio"] = 0.5;
    return config;
}

inline std::string emotionModel() {
    return OE::FacialExpression::Testing::expressionModel({1.0f, -1.0f, -9.0f}, {0.0f, 4.0f, 16.0f});
}

// Picture brightnesses the network reads as each emotion.
inline constexpr unsigned char NEUTRAL_GREY = 0;
inline constexpr unsigned char HAPPY_GREY = 150;
inline constexpr unsigned char SURPRISED_GREY = 255;

// A picture of the scripted faces' frame size, all one grey.
inline ImageObjC greyPicture(unsigned char grey) {
    ImageObjC image(640, 480, ColorSpace::RGBA, true);
    for (int y = 0; y < image.height; ++y)
        std::memset(image.data + y * image.bytesPerRow, grey, static_cast<std::size_t>(image.width) * 4);
    return image;
}

// The system as the analyzer's owner makes it, but answering on the caller's thread.
inline std::unique_ptr<OE::FacialExpression::System> inlineSystem() {
    return std::make_unique<OE::FacialExpression::System>(false, "");
}

class AnalyzerTest : public ::testing::Test {
protected:
    using Clock = FaceExpressionAnalyzer::Clock;

    AnalyzerTest() {
        parameters.requirementMask = Tracking::Face::Parameters::Requirement::LANDMARKS;
        writeModel();
    }

    // One analysed frame `step` after the previous one.
    void frame(std::vector<Landmarks> faces, ImageObjC* image = nullptr, Clock::duration step = 33ms) {
        now += step;
        data.faceTrackingData.faceLandmarks = std::move(faces);
        analyzer.analyzeFaceExpressions(image, &data, parameters);
    }
    void frame(const FaceMeasures& measures) { frame(std::vector<Landmarks>{scriptedFace(measures)}); }

    const FaceExpressions& face(std::size_t index = 0) const {
        return data.faceTrackingData.faceLandmarks.at(index).expressions;
    }
    const Expression& record(ExpressionType type, std::size_t index = 0) const {
        return face(index).expressions.at(static_cast<std::size_t>(type));
    }

    // The folder the parameters name as the expression model; written before the first
    // frame that asks for emotions, when the system loads it.
    void writeModel(const nlohmann::json& config = emotionConfig(), const std::string& model = emotionModel()) {
        models.write("config.json", config.dump());
        models.write("expression.dnn", model);
        parameters.expressionModelPath = models.path();
    }

    Clock::time_point now = Clock::time_point(1000s);
    QuorTesting::TempFolder models;
    FaceExpressionAnalyzer analyzer{[this] { return now; }, inlineSystem()};
    TrackingData data;
    Tracking::Face::Parameters parameters;
};

}  // namespace BV::Testing
