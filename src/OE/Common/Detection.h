#pragma once
// One detected target: the model, its pose in the camera frame (model
// coordinates into camera coordinates) and the detector's evidence.

#include <memory>

#include "src/OE/Common/Pose.h"

namespace OE {

template <class ModelT, class DataT>
struct Detection {
    std::shared_ptr<const ModelT> model;
    Pose pose;
    DataT data;
};

}  // namespace OE
