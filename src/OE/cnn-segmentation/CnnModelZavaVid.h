#pragma once
// The segmentation model run on the inference front end.

#include <iosfwd>
#include <memory>
#include <string>

#include "src/OE/cnn-segmentation/CnnModel.h"
#include "src/ZavaVid/Backend.h"

namespace ZavaVid {
class ZavaVid;
}

namespace seg {

class CnnModelZavaVid : public CnnModel {
public:
    // Takes over a network loaded elsewhere.
    CnnModelZavaVid(std::unique_ptr<ZavaVid::ZavaVid> network, const Options& options, std::string output_name);
    // Loads the network for `backend`; the front end does no normalisation
    // (the model's pre-processor does). Front-end errors pass through.
    CnnModelZavaVid(const std::string& model_path, const Options& options, ZavaVid::Backend::Type backend,
                    const std::string& input_name, std::string output_name);
    CnnModelZavaVid(std::istream& model, const Options& options, ZavaVid::Backend::Type backend,
                    const std::string& input_name, std::string output_name);
    ~CnnModelZavaVid() override;

    // Throws std::out_of_range when the network lacks the output.
    void Predict(const cv::Mat& input) override;

    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::string output_name;
};

}  // namespace seg
