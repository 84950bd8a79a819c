#pragma once
// The configuration of one neural effect model, read from its folder's
// "config.json" for a device class. A per-class section overrides the
// section-level members of the top level. A plain record: the effects set the
// input size and loading mode afterwards; everything else only reads it.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Common/Utility/File.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelParams.h"
#include "src/ZavaVid/Tensor.h"

namespace OE::NeuralEffect {

struct NeuralModelParameters {
    // Throws std::runtime_error for an unknown feature type or a size list of
    // fewer than two entries, std::out_of_range for an unknown back end, and
    // the JSON library's errors for members of the wrong type.
    NeuralModelParameters(std::shared_ptr<FileFactory> fileFactory, TargetDeviceClass deviceClass);

    std::shared_ptr<FileFactory> m_fileFactory;
    std::string m_modelName = "model.pb";
    std::string m_inputLayer;
    ZavaVid::TensorShape m_inputShape;  // all zero: no input size set
    float m_texturePosition = 1.0f;
    std::vector<float> m_textureScale{1.0f, 1.0f, 1.0f, 1.0f};
    Padding m_inputPadding;
    float m_inputNoiseStddev = 0.0f;  // up to 0.001 means no noise
    std::unordered_map<std::string, ZavaVid::TensorShape> m_features;
    std::string m_outputLayer;
    std::string m_warpLayer;
    std::int32_t m_blendMode = 0;
    std::uint8_t m_loadMode = 1;    // set by the effect, never read from the file
    std::int32_t m_coreMLMode = 2;  // 0 disabled, 1 CPU only, 2 automatic
    std::unique_ptr<ZavaVid::Options> m_zavaVidOptions = std::make_unique<ZavaVid::Options>();
    std::vector<ZavaVid::Backend::Type> m_backendTypes;
};

}  // namespace OE::NeuralEffect
