#pragma once
// A segmentation system for tracker tests: it records what it is asked and paints each
// label's mask with a fixed value.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/Tracking/Segmentation/ISegmentationSystem.h"

namespace BV::Tracking::Segmentation::Testing {

// What every fake system of one creator shares.
struct FakeRecord {
    int created = 0;
    int destroyed = 0;
    // With it, the systems destroyed where it answers false.
    std::function<bool()> onThePool;
    int destroyedElsewhere = 0;
    int registrations = 0;
    int updates = 0;
    bool throwOnCreate = false;
    bool failToLoad = false;
    std::string folder;
    std::string fileName;
    GlobalParams params;
    std::vector<std::string> labels;
    DeviceInfo device;
    glm::vec2 landmarks[2]{glm::vec2(-1.0f), glm::vec2(-1.0f)};
    int landmarkCalls = 0;
    cv::Size updateSize;
    double updateSeconds = 0.004;
    // Until cleared the system answers as one whose first prediction has not finished.
    bool noMaskYet = false;
    // Nor before its update of this count (a prediction that ends between updates).
    int firstMaskAtUpdate = 0;
    // Each mask is filled with its label's length plus this, at this size.
    int maskOffset = 0;
    cv::Size maskSize{32, 24};
};

class FakeSystem final : public ISystem {
public:
    FakeSystem(std::shared_ptr<FakeRecord> record, const GlobalParams& params)
        : record_(std::move(record)), params_(params) {}
    ~FakeSystem() override {
        ++record_->destroyed;
        if (record_->onThePool && !record_->onThePool())
            ++record_->destroyedElsewhere;
    }

    bool isSystemAvailable() const override { return registered_ && !record_->failToLoad; }
    void registerMaskLabelWithParams(const std::vector<std::string>& labels,
                                     const std::vector<MaskParameters>&) override {
        ++record_->registrations;
        record_->labels = labels;
        registered_ = true;
    }
    bool checkIfInputSizeMatches(int rows, int cols, bool) const override {
        return rows == params_.inputHeight && cols == params_.inputWidth;
    }
    Size<int> getSystemInputSize() const override { return {32, 24}; }
    const GlobalParams& getGlobalParams() const override { return params_; }
    void setDeviceInfo(const DeviceInfo& info) override { record_->device = info; }
    void setLandmarks(glm::vec2 first, glm::vec2 second) override {
        ++record_->landmarkCalls;
        record_->landmarks[0] = first;
        record_->landmarks[1] = second;
    }
    void update(const cv::Mat& bgr, const cv::Mat& grey) override {
        ++record_->updates;
        record_->updateSize = bgr.size();
        if (grey.size() != bgr.size() || bgr.type() != CV_8UC3 || grey.type() != CV_8UC1)
            throw std::runtime_error("unexpected inputs");
    }
    cv::Mat getMask(const std::string& label) override {
        return cv::Mat(record_->maskSize, CV_8UC1, cv::Scalar(static_cast<double>(label.size()) + record_->maskOffset));
    }
    float getMaskPixelPercentage(const std::string& label) override {
        return record_->noMaskYet || record_->updates < record_->firstMaskAtUpdate ? -1.0f
                                                                                   : static_cast<float>(label.size());
    }
    double averageUpdateSeconds() const override { return record_->updateSeconds; }

private:
    std::shared_ptr<FakeRecord> record_;
    GlobalParams params_;
    bool registered_ = false;
};

inline SystemCreator fakeCreator(const std::shared_ptr<FakeRecord>& record) {
    return [record](const std::string& folder, const std::string& fileName, const GlobalParams& params) {
        ++record->created;
        if (record->throwOnCreate)
            throw std::runtime_error("broken model");
        record->folder = folder;
        record->fileName = fileName;
        record->params = params;
        return std::make_shared<FakeSystem>(record, params);
    };
}

}  // namespace BV::Tracking::Segmentation::Testing
