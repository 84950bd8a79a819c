#pragma once
// Output shapes of one engine layer from its input shapes, and the readings
// of slice-range and permute dimension lists.

#include <array>
#include <vector>

#include "src/ZavaVid/ModelConversion/Layer.h"
#include "src/ZavaVid/Tensor.h"

namespace protobuf_dnn {
class LayerParameter;
}

namespace ZavaVid::ModelConversion {

namespace ShapeInference {
// One shape per output; UserVisibleException for layers that do not fit.
std::vector<TensorShape> InferShapes(const Layer& layer, const std::vector<TensorShape>& inputs, DataLayout layout);
}  // namespace ShapeInference

namespace Utils {
// (axis 0 batch 1 height 2 width 3 channels, begin, end), positions resolved.
std::array<int, 3> GetNormalizedSliceRange(const protobuf_dnn::LayerParameter& parameter, const TensorShape& shape);
// For each output axis the input axis it takes, in the layout's memory order.
std::array<int, 4> GetPermuteAxisOrder(const protobuf_dnn::LayerParameter& parameter, DataLayout layout);
}  // namespace Utils

}  // namespace ZavaVid::ModelConversion
