#pragma once
// The neural facial-expression system: the emotion of each face of a frame,
// from the frame's image and each face's landmarks. Its work runs on the
// vision core's pool in asynchronous mode; results are read as a copy.
//
// This build carries no facial-expression network, so `System` never loads a
// model: `process` drops every input and the descriptors stay empty. Callers
// see exactly what they see while a real model is still loading.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace OE {

class FileFactory;

namespace FacialExpression {

// Descriptor values other than these three carry no emotion.
enum class FacialExpressionType : std::uint8_t {
    Unknown = 0,
    Neutral = 1,
    Happiness = 2,
    Surprise = 3,
};

struct InputData {
    cv::Mat image;                              // owns its pixels
    std::vector<std::vector<cv::Point>> faces;  // landmarks in pixels of `image`, one list per face
};

class ISystem {
public:
    virtual ~ISystem() = default;
    // The first call with a non-null factory starts loading the model; every
    // later call returns at once.
    virtual void initIfNecessary(std::shared_ptr<FileFactory> files) = 0;
    // Does nothing until the model has loaded.
    virtual void process(InputData&& input) = 0;
    // Drops the stored results.
    virtual void restart() = 0;
    // The latest results, one per face in the order of the input's faces.
    virtual std::vector<FacialExpressionType> getFacialExpressionDescriptors() const = 0;
};

class System final : public ISystem {
public:
    System(bool asynchronous, std::string cachePath);

    void initIfNecessary(std::shared_ptr<FileFactory> files) override;
    void process(InputData&& input) override;
    void restart() override;
    std::vector<FacialExpressionType> getFacialExpressionDescriptors() const override;

    bool isAsynchronous() const { return asynchronous_; }
    const std::string& cachePath() const { return cachePath_; }
    // Whether a load was asked for (a factory was given).
    bool isLoadRequested() const;
    bool isModelLoaded() const { return false; }

private:
    const bool asynchronous_;
    const std::string cachePath_;
    mutable std::mutex mutex_;
    std::shared_ptr<FileFactory> files_;
    std::vector<FacialExpressionType> results_;
};

}  // namespace FacialExpression
}  // namespace OE
