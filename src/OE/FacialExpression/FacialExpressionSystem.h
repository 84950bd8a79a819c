#pragma once
// The neural facial-expression system: one expression per tracked face of a
// frame, from the frame's picture and each face's landmarks. Each face is
// aligned into an upright square, cropped and classified by a small network;
// in asynchronous mode set-up and classification run on a one-thread worker
// and the caller reads the last finished frame's results.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "src/OE/FacialExpression/FacialExpressionType.h"

namespace OE {
class FileFactory;
namespace Utility {
class IModelLoader;
}
}  // namespace OE

namespace OE::FacialExpression {

struct InputData {
    cv::Mat image;  // 1, 3 (RGB) or 4 (RGBA) channels
    // One list per face, in pixels of `image`, in the aligner's 68-point order.
    std::vector<std::vector<cv::Point>> facePoints;
};

// What the face expression analyzer asks of the system.
class ISystem {
public:
    virtual ~ISystem() = default;
    virtual void initIfNecessary(const std::shared_ptr<FileFactory>& files) = 0;
    virtual void process(InputData&& input) = 0;
    virtual void restart() = 0;
    virtual std::vector<FacialExpressionType> getFacialExpressionDescriptors() const = 0;
};

class System : public ISystem {
public:
    // Makes the converter's loads (Core ML conversion); empty: the model manager's.
    using ModelLoaderFactory = std::function<std::unique_ptr<Utility::IModelLoader>(const std::string& directory)>;

    // An empty cache directory disables Core ML conversion.
    System(bool runAsync, const std::string& cacheDirectory, ModelLoaderFactory loaders = {});
    ~System() override;

    // Starts set-up once, from "config.json" and the network it names in the
    // factory's folder; a null factory does nothing. Synchronous set-up
    // throws its error (the system then stays unavailable); asynchronous
    // set-up drops it with its future and leaves the system unavailable.
    void initIfNecessary(const std::shared_ptr<FileFactory>& files) override;
    // Before the system is ready the input is left untouched; afterwards it
    // is moved in. Errors of a frame are thrown here: at once in synchronous
    // mode, else by the call that collects the finished frame. While a frame
    // runs on the worker, new ones are dropped.
    void process(InputData&& input) override;
    // Empties the results (a frame in flight still publishes its own).
    void restart() override;
    // One entry per face of the last classified frame, in input order.
    std::vector<FacialExpressionType> getFacialExpressionDescriptors() const override;

    class Impl;
    Impl& impl() { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace OE::FacialExpression
