#pragma once
// Which back ends can run an engine layer, and why not; readable layer names
// for the report. Rules only read the layer.

#include <string>

#include "src/ZavaVid/ModelConversion/Layer.h"

namespace protobuf_dnn {
class LayerParameter;
}

namespace ZavaVid::ModelConversion {

struct LayerBackendCompatibility {
    Backend::Type backend;
    bool isSupported = false;
    std::string message;  // empty when supported
};

namespace BackendCompatibility {
LayerBackendCompatibility GetLayerBackendCompatibility(const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                                                       const Backend::Type& backend);
std::string GetReadableTypeName(const std::string& engineTypeName);
}  // namespace BackendCompatibility

}  // namespace ZavaVid::ModelConversion
