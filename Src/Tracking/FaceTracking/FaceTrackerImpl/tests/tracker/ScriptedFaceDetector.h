/*
 * Records each launch first and then takes one scripted answer, before it looks at the drop,
 * failure and async switches, so a dropped or failed launch uses up an answer too. A synchronous
 * launch completes inside the call, while an asynchronous one waits in the held list for
 * release(). Tests steer it by writing the public fields between calls.
 */
#pragma once
// A face detector that answers scripted rectangles, records every launch and,
// for asynchronous launches, holds the completion until the test releases it.

#include "Src/Tracking/FaceTracking/FaceDetector/IFaceFeatureDetector.h"

#include <deque>
#include <stdexcept>
#include <vector>

namespace BV::Tracking::Face::Testing {

class ScriptedFaceDetector : public IFaceFeatureDetector {
public:
    struct Launch {
        bool async;
        FaceFeatureDetectorDetectionParams params;
        bool hadTexture;
    };

    bool isReady() const override { return ready; }
    bool getFaceRectDetector(bool) override { return loaded; }
    void releaseOpenGLResources(bool) override { ++releases; }
    int minDetectableFaceHeightPixels() const override { return minHeight; }
    void detectWithCompletion(const FaceFeatureDetectorInput& input, bool async, SuccessCompletionType onSuccess,
                              FailureCompletionType onFailure, DetectionParams params, bool) override {
        launches.push_back({async, params, input.hasTexture()});
        FaceDetectorData data;
        if (!results.empty()) {
            data = results.front();
            results.pop_front();
        }
        // Both switches act once. A drop is looked at first, so a failure set together with it
        // stays set for the launch after.
        if (dropNext) {
            dropNext = false;
            return;  // neither completion is ever called
        }
        // The failure is reported inside the call even for an asynchronous launch, so it is never
        // held.
        if (failNext) {
            failNext = false;
            onFailure(std::make_exception_ptr(std::runtime_error("detection failed")));
            return;
        }
        if (async) {
            held.push_back({std::move(onSuccess), std::move(data)});
            return;
        }
        onSuccess(std::move(data));
    }
    // Completes the held asynchronous launches.
    void release() {
        for (auto& [completion, data] : held)
            completion(std::move(data));
        held.clear();
    }

    bool ready = true;
    bool loaded = true;
    bool failNext = false;
    bool dropNext = false;
    int minHeight = 40;
    int releases = 0;
    // Answers in launch order; none left gives no faces.
    std::deque<FaceDetectorData> results;
    std::vector<Launch> launches;
    std::vector<std::pair<SuccessCompletionType, FaceDetectorData>> held;
};

// Boxes are 0.25 wide and start 0.3 apart, so they do not overlap. The third spans 0.7 to 0.95,
// and a fourth would start at the right edge.
inline FaceDetectorData faces(int count) {
    FaceDetectorData data;
    for (int i = 0; i < count; ++i)
        data.faces.push_back({0.1f + 0.3f * static_cast<float>(i), 0.2f, 0.25f, 0.25f});
    return data;
}

}  // namespace BV::Tracking::Face::Testing
