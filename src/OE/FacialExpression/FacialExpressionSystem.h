#pragma once
// The neural facial-expression system: one expression per tracked face of a
// frame, from the frame's picture and each face's landmarks. Each face is
// aligned into an upright square, cropped and classified by a small network;
// in asynchronous mode set-up and classification run on a one-thread worker
// and the caller reads the last finished frame's results.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "src/OE/FacialExpression/FacialExpressionType.h"

namespace OE {
class FileFactory;
}

namespace OE::FacialExpression {

struct InputData {
    cv::Mat image;  // 1, 3 (RGB) or 4 (RGBA) channels
    // One list per face, in pixels of `image`, in the aligner's 68-point order.
    std::vector<std::vector<cv::Point>> facePoints;
};

class System {
public:
    // An empty cache directory disables Core ML conversion.
    System(bool runAsync, const std::string& cacheDirectory);
    virtual ~System();

    // Starts set-up once, from "config.json" and the network it names in the
    // factory's folder; a null factory does nothing. Synchronous set-up
    // throws its error (the system then stays unavailable); asynchronous
    // set-up drops it with its future and leaves the system unavailable.
    void initIfNecessary(const std::shared_ptr<FileFactory>& files);
    // Before the system is ready the input is left untouched; afterwards it
    // is moved in. Errors of a frame are thrown here: at once in synchronous
    // mode, else by the call that collects the finished frame. While a frame
    // runs on the worker, new ones are dropped.
    void process(InputData&& input);
    // Empties the results (a frame in flight still publishes its own).
    void restart();
    // One entry per face of the last classified frame, in input order.
    std::vector<FacialExpressionType> getFacialExpressionDescriptors() const;

    class Impl;

private:
    friend struct SystemTestAccess;  // the tests look inside
    std::shared_ptr<Impl> impl;
};

}  // namespace OE::FacialExpression
