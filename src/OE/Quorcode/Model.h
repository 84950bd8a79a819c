#pragma once
// A scannable code the scanner found: the parametric model its tracking
// starts from and the pose at which it was found. Immutable once made.

#include <memory>

#include "src/OE/Common/Pose.h"
#include "src/OE/NFT/Models.h"

namespace OE::Quorcode {

struct Model {
    std::shared_ptr<const NFT::ParametricModel> parametricModel;
    Pose pose;
};

}  // namespace OE::Quorcode
