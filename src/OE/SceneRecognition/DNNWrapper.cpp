/*
 * Feeds one image at a time to the CPU inference engine, as floats with the mean subtracted, and
 * returns the output values as a plain vector.
 */
#include "src/OE/SceneRecognition/DNNWrapper.h"

#include <stdexcept>

#include "dnn/Buffer.h"
#include "dnn/Dnn.h"

namespace OE::SceneRecognition {

struct DNNWrapper::Impl {
    cv::Scalar mean;
    std::unique_ptr<dnn::Dnn> network;
};

DNNWrapper::DNNWrapper(std::istream& model, bool sgemmTuning, const cv::Scalar& mean)
    : impl_(std::make_unique<Impl>()) {
    impl_->mean = mean;
    impl_->network = std::make_unique<dnn::Dnn>();
    // Layers copy the tuning switch as they are built.
    impl_->network->callerFlag = sgemmTuning;
    impl_->network->new_dnn_from_stream(model);
    impl_->network->callerValue = 1;
    impl_->network->setAllConvNode4Caffe();
}

DNNWrapper::~DNNWrapper() = default;

std::vector<float> DNNWrapper::predict(const cv::Mat& image) {
    cv::Mat input;
    image.convertTo(input, CV_32F);
    cv::subtract(input, impl_->mean, input);
    // The buffer takes the pixels as one unbroken run, so rows with gaps between them have to be
    // packed first.
    if (!input.isContinuous())
        input = input.clone();
    // The order is batch, rows, columns, channels: a BGR image of 224 x 224 gives {1, 224, 224,
    // 3}.
    auto buffer = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, input.rows, input.cols, input.channels()},
                                                input.ptr<float>(), true);
    std::shared_ptr<dnn::Buffer> output;
    impl_->network->runBuffer(buffer, &output);
    if (!output)
        throw std::runtime_error("[VaroRA::SceneRecognition] the network gave no output");
    const float* values = output->as<float>();
    // Copied out, so the result does not depend on the life of the engine's buffer.
    return {values, values + output->elementCount()};
}

}  // namespace OE::SceneRecognition
