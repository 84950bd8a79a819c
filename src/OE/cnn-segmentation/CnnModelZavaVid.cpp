/*
 * Runs a segmentation network through the ZavaVid front end and passes its scores to the CnnModel
 * base class. Two constructors build a front end from the options and load a network with one
 * named output; the other takes over a given network. Predict wraps the picture as a float tensor,
 * runs the network, picks the named output and gives it to ProcessNetworkOutput with the sizes of
 * both scores and picture.
 */
#include "src/OE/cnn-segmentation/CnnModelZavaVid.h"

#include <opencv2/core.hpp>

#include "src/ZavaVid/ZavaVid.h"

namespace seg {

namespace {

std::unique_ptr<ZavaVid::ZavaVid> frontEndFor(const CnnModel::Options& options) {
    ZavaVid::Options frontEnd;
    frontEnd.useCPUOnly = options.coreml_cpu_only;
    frontEnd.cacheDirectory = options.cache_directory;
    return std::make_unique<ZavaVid::ZavaVid>(frontEnd);
}

}  // namespace

CnnModelZavaVid::CnnModelZavaVid(std::unique_ptr<ZavaVid::ZavaVid> network, const Options& options,
                                 std::string output_name)
    : CnnModel(options), network(std::move(network)), output_name(std::move(output_name)) {}

CnnModelZavaVid::CnnModelZavaVid(const std::string& model_path, const Options& options, ZavaVid::Backend::Type backend,
                                 const std::string& input_name, std::string output_name)
    : CnnModel(options), network(frontEndFor(options)), output_name(std::move(output_name)) {
    // The parameter has been moved from by now, so the name must be read from the member.
    network->LoadModel(model_path, backend, input_name, std::vector<std::string>{this->output_name});
}

CnnModelZavaVid::CnnModelZavaVid(std::istream& model, const Options& options, ZavaVid::Backend::Type backend,
                                 const std::string& input_name, std::string output_name)
    : CnnModel(options), network(frontEndFor(options)), output_name(std::move(output_name)) {
    network->LoadModel(model, backend, input_name, std::vector<std::string>{this->output_name});
}

// Defined here because the header only forward-declares ZavaVid::ZavaVid, and deleting through
// unique_ptr needs the complete type.
CnnModelZavaVid::~CnnModelZavaVid() = default;

void CnnModelZavaVid::Predict(const cv::Mat& input) {
    cv::Mat values;
    // The values keep their scale. The newly allocated matrix has no gaps between rows, so its
    // data can be wrapped as one block even when `input` is a view.
    input.convertTo(values, CV_MAKETYPE(CV_32F, input.channels()), 1, 0);
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(ZavaVid::TensorShape{values.cols, values.rows, values.channels(), 1},
                                                   ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, values.data);
    ZavaVid::TensorMap outputs = network->Predict(tensor, true);
    const ZavaVid::Tensor& found = outputs.at(output_name);
    ZavaVid::Tensor converted =
        ZavaVid::Tensor::ConvertToFormat(found, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC});
    const ZavaVid::TensorShape& shape = converted.GetShape();
    ProcessNetworkOutput(reinterpret_cast<const float*>(converted.GetData()), shape.width, shape.height, shape.channels,
                         shape.batch, input.cols, input.rows, input.channels());
}

}  // namespace seg
