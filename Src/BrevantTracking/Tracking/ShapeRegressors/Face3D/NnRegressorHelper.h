#pragma once
// Graph inputs that describe one face in its own local frame (the frame of the shape's
// local landmarks), so a network sees the same numbers wherever the face is and however
// large: local landmarks, the camera's focal length and principal point, the picture.
// Point data comes as [N] two-component tensors (legacy layout) or [N, 2] floats.

#include <functional>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"
#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV::NnRegressorHelper {

// A short list of tensors made every frame: its array comes from recycled blocks.
using TensorList = std::vector<CG::AnyTensor, ListArrayAllocator<CG::AnyTensor>>;

CG::AnyTensor getLocalLandmarks(Shape2D const& shape, bool legacyLayout);
// [focal length f/s (scalar), principal point (scalar point, or [2] floats)].
TensorList getLocalCamera(ImageDecorator const& image, Shape2D const& shape, bool legacyLayout);

using InputGetter = std::function<CG::AnyTensor(ImageDecorator const&, Shape2D const&)>;
// The builder of a declared input: "image", "focal_length", "principal_point",
// "landmarks", "projection_scale_rotate", "projection_translate" (exact); null for any
// other name. The "image" builder throws std::invalid_argument for pictures that are
// not 8-bit.
InputGetter getInputGetter(String const& name);

}  // namespace BV::NnRegressorHelper
