#pragma once
// A scannable code the scanner found: its parametric shape and the pose at
// which it was found. Immutable once made.

#include <memory>

#include "src/OE/Common/Pose.h"
#include "src/OE/NFT/Models.h"

namespace OE::Quorcode {

struct Model {
    std::shared_ptr<const NFT::ParametricModel> shape;
    Pose pose;
};

}  // namespace OE::Quorcode
