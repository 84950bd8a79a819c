#pragma once
// An analyzer on a hand-driven clock with a facial-expression system whose
// answers the test sets, and a frame's tracking data to feed it.

#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/FaceExpressionAnalyzer.h"
#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/tests/ScriptedFaces.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/FacialExpression/FacialExpressionSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace BV::Testing {

using namespace std::chrono_literals;
using OE::FacialExpression::FacialExpressionType;

// What the analyzer did to its system, and what the system answers.
struct SystemLog {
    std::vector<std::string> initPaths;  // base path of every non-null factory given
    std::vector<OE::FacialExpression::InputData> inputs;
    int restarts = 0;
    std::vector<FacialExpressionType> answers;
    bool throwOnProcess = false;
};

class ScriptedSystem : public OE::FacialExpression::ISystem {
public:
    explicit ScriptedSystem(std::shared_ptr<SystemLog> log) : log_(std::move(log)) {}
    void initIfNecessary(const std::shared_ptr<OE::FileFactory>& files) override {
        if (files)
            log_->initPaths.push_back(files->GetBasePath());
    }
    void process(OE::FacialExpression::InputData&& input) override {
        if (log_->throwOnProcess)
            throw std::runtime_error("system failed");
        log_->inputs.push_back(std::move(input));
    }
    void restart() override { ++log_->restarts; }
    std::vector<FacialExpressionType> getFacialExpressionDescriptors() const override { return log_->answers; }

private:
    std::shared_ptr<SystemLog> log_;
};

class AnalyzerTest : public ::testing::Test {
protected:
    using Clock = FaceExpressionAnalyzer::Clock;

    AnalyzerTest() { parameters.requirementMask = Tracking::Face::Parameters::Requirement::LANDMARKS; }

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

    Clock::time_point now = Clock::time_point(1000s);
    std::shared_ptr<SystemLog> log = std::make_shared<SystemLog>();
    FaceExpressionAnalyzer analyzer{[this] { return now; }, std::make_unique<ScriptedSystem>(log)};
    TrackingData data;
    Tracking::Face::Parameters parameters;
};

}  // namespace BV::Testing
